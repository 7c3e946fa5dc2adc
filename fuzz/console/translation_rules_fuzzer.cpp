// Rule files and the translation of a number through the rules read: the
// first byte of the input picks the call (bits 0-1: no origin, incoming,
// outgoing or both; bits 2-3: offering, dialling, connected or idle), the
// text up to the first line break is the number, the rest is a rule file
// ("Rule-Set (*.rs)") as the console imports it with ImportRuleFile(). The
// rules read go to the service's CNumberTranslator, which translates the
// call (its caller, called, connected and dial numbers all the number) and
// the number to dial, at a fixed location (country 49, city 069).
//
// Oracles: an imported rule set exported again imports as the same set, and
// writes a text that reads back to the same text; translating the same call
// twice gives the same numbers; a number of at most kMaxNumberLength
// characters never comes out longer than that plus what the number formats
// and the dial access code add.
//
// Seeds: rule files written by RuleFileText() (lines ending in CR LF) of an
// empty set and of a set with a rule of every kind (removals, additions,
// conditions with placeholders and wildcards, length bounds, search and
// replace, ignored numbers, stop flag), with numbers of each scenario.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "console/state/rule_file_transfer.h"
#include "service/records/call_state_info.h"
#include "service/records/file_replace.h"
#include "service/records/number_translator.h"
#include "service/records/translation_rule_set.h"
#include "support/quiet_trace.h"
#include "support/record_round_trip.h"
#include "support/temporary_root.h"
#include "telephony/tapi_contract.h"

namespace {

std::filesystem::path g_ruleFile;
std::filesystem::path g_exportFile;

CLocationCodes FixedLocation() { return {"49", "069"}; }

// What the number formats may put in front of a number ("+49" and the city
// code, or "00" for "+"), and the dial access code.
std::size_t MostAdded(const CTranslationRuleSet& set) {
  const CLocationCodes location = FixedLocation();
  return 2 + location.countryCode.size() + location.cityCode.size() + set.DialAccessCode.get().size();
}

void SetCall(uint8_t selector, const std::string& number, CCallStateInfo& call) {
  static constexpr DWORD kOrigins[] = {0, LINECALLORIGIN_EXTERNAL, LINECALLORIGIN_OUTBOUND,
                                       LINECALLORIGIN_INBOUND | LINECALLORIGIN_OUTBOUND};
  static constexpr DWORD kStates[] = {LINECALLSTATE_OFFERING, LINECALLSTATE_DIALING, LINECALLSTATE_CONNECTED,
                                      LINECALLSTATE_IDLE};
  call.Origin.set(static_cast<int>(kOrigins[selector & 3]));
  call.LineCallState.set(static_cast<int>(kStates[(selector >> 2) & 3]));
  call.CallerID.set(number);
  call.CalledID.set(number);
  call.ConnectedID.set(number);
  call.MakeCallPhoneNumber.set(number);
}

std::string NumbersOf(const CCallStateInfo& call) {
  return call.CallerID.get() + '\n' + call.CalledID.get() + '\n' + call.ConnectedID.get() + '\n' +
         call.MakeCallPhoneNumber.get() + '\n' + (call.IgnoreCall.get() ? "ignored" : "");
}

void CheckExportReadsBack(const CTranslationRuleSet& lineSet) {
  fuzzsupport::ExpectRoundTrip(lineSet);
  CTranslationRuleSet working;
  if (!ExportRuleFile(g_exportFile, lineSet, working)) __builtin_trap();
  CTranslationRuleSet again;
  CTranslationRuleSet againWorking;
  if (ImportRuleFile(g_exportFile, again, againWorking) != ImportResult::kImported) __builtin_trap();
  if (RuleFileText(again) != RuleFileText(lineSet)) __builtin_trap();
}

void CheckTranslation(const CTranslationRuleSet& lineSet, uint8_t selector, const std::string& number) {
  CNumberTranslator translator(FixedLocation);
  translator.setRuleSet(lineSet);
  CCallStateInfo first;
  CCallStateInfo second;
  SetCall(selector, number, first);
  SetCall(selector, number, second);
  translator.translateCall(first);
  translator.translateCall(second);
  if (NumbersOf(first) != NumbersOf(second)) __builtin_trap();
  const std::string dial = translator.translateDialNumber(number);
  if (translator.translateDialNumber(number) != dial) __builtin_trap();

  if (number.size() > CNumberTranslator::kMaxNumberLength) return;
  const std::size_t most = CNumberTranslator::kMaxNumberLength + MostAdded(lineSet);
  for (const std::string* out : {&first.CallerID.get(), &first.CalledID.get(), &first.ConnectedID.get(),
                                 &first.MakeCallPhoneNumber.get(), &dial}) {
    if (out->size() > most) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietTrace();
  const std::filesystem::path root = fuzzsupport::UseTemporaryRoot();
  g_ruleFile = root / "imported.rs";
  g_exportFile = root / "exported.rs";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t lineEnd = rest.find('\n');
  const std::string number(rest.substr(0, lineEnd));
  const std::string file(lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 1));
  if (!ReplaceFileContent(g_ruleFile, file)) __builtin_trap();

  CTranslationRuleSet lineSet;
  CTranslationRuleSet working;
  if (ImportRuleFile(g_ruleFile, lineSet, working) == ImportResult::kImported) CheckExportReadsBack(lineSet);
  CheckTranslation(lineSet, data[0], number);
  return 0;
}
