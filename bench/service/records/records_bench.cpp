// Receiving call states (framing a stream and reading each message into a
// record) and translating a call through a 20-rule set, each against the
// bare XML library parsing the same text, so the printed ratio shows what
// our layers cost next to the XML parse every message needs anyway.

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include <tinyxml2.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/trace_log.h"
#include "service/records/call_state_info.h"
#include "service/records/message_framer.h"
#include "service/records/number_translator.h"

namespace {

using Shown = benchsupport::Ratio::Shown;

constexpr int kMessageCount = 100;
constexpr std::size_t kChunkSize = 65536;  // one socket read
constexpr int kRuleCount = 20;

void FillCall(CCallStateInfo& call, int index) {
  call.Origin.set(0x4);
  call.LineCallState.set(0x2);
  call.AddressID.set(3);
  call.AddressName.set("Office line <1> & co");
  call.CallID.set("{6F9619FF-8B86-D011-B42D-00C04FC964" + std::to_string(10 + index % 90) + "}");
  call.CallerID.set("0049691234" + std::to_string(index));
  call.CallerIDName.set("Caller " + std::to_string(index));
  call.CalledID.set("0800123456");
  call.CallFeature_Answer.set(true);
  call.CallFeature_Drop.set(true);
}

const std::vector<std::string>& Messages() {
  static const std::vector<std::string> messages = [] {
    std::vector<std::string> texts;
    for (int i = 0; i < kMessageCount; ++i) {
      CCallStateInfo call;
      FillCall(call, i);
      texts.push_back(call.toXML());
    }
    return texts;
  }();
  return messages;
}

const std::string& Stream() {
  static const std::string stream = [] {
    std::string text;
    for (const std::string& message : Messages()) {
      text += message;
    }
    return text;
  }();
  return stream;
}

void BM_ParseCallStatesBaseline(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& message : Messages()) {
      tinyxml2::XMLDocument document;
      document.Parse(message.data(), message.size());
      benchmark::DoNotOptimize(document.RootElement());
    }
  }
}

void BM_FrameAndReadCallStates(benchmark::State& state) {
  int read = 0;
  CMessageFramer framer([&read](const xmls::RecordText& message, std::string_view) {
    CCallStateInfo call;
    read += call.fromXML(message) ? 1 : 0;
  });
  const std::string& stream = Stream();
  for (auto _ : state) {
    for (std::size_t at = 0; at < stream.size(); at += kChunkSize) {
      framer.Append(std::string_view(stream).substr(at, kChunkSize));
    }
  }
  if (read != kMessageCount * static_cast<int>(state.iterations())) {
    state.SkipWithError("messages were lost");
  }
}

CLocationCodes Frankfurt() {
  return {"49", "069"};
}

// Twenty rules of which most do not match, as on a real line: conditions
// on caller prefixes, one placeholder rule and a final format.
void FillRuleSet(CTranslationRuleSet& set) {
  set.IncomingNumberFormat.set(2);
  set.RemoveAccessCode_IncomingConnecting.set("0;9");
  for (int i = 0; i < kRuleCount; ++i) {
    CTranslationRule* rule = set.TranslationRules.newElement();
    rule->RuleName.set("Rule " + std::to_string(i));
    rule->Incoming.set(true);
    rule->Dialling.set(true);
    rule->External.set(true);
    rule->AffectCallerID.set(true);
    rule->ConditionCallerID.set(i == kRuleCount - 1 ? "+{countrycode}*"
                                                    : "0" + std::to_string(100 + i) + "*");
    rule->StartRemoveString.set("+{countrycode}");
    rule->StartAddString.set("0");
    rule->IgnoreCalledIDs.set("110, 112");
  }
}

const std::string& CallText() {
  static const std::string text = [] {
    CCallStateInfo call;
    FillCall(call, 1);
    return call.toXML();
  }();
  return text;
}

void BM_ParseCallBaseline(benchmark::State& state) {
  const std::string& text = CallText();
  for (auto _ : state) {
    tinyxml2::XMLDocument document;
    document.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(document.RootElement());
  }
}

// Translates an incoming call from `caller` through `set` once per
// iteration; the caller number as the last translation left it.
std::string TranslateRepeatedly(benchmark::State& state, const CTranslationRuleSet& set,
                                   const std::string& caller, LocationLookup location = Frankfurt) {
  CNumberTranslator translator(std::move(location));
  translator.setRuleSet(set);
  CCallStateInfo call;
  FillCall(call, 1);
  for (auto _ : state) {
    call.CallerID.set(caller);
    translator.translateCall(call);
    benchmark::DoNotOptimize(call.CallerID.get().data());
  }
  return call.CallerID.get();
}

void BM_TranslateCall(benchmark::State& state) {
  CTranslationRuleSet set;
  FillRuleSet(set);
  const std::string caller = TranslateRepeatedly(state, set, "+49691234567");
  if (caller != "0691234567") {
    state.SkipWithError(("unexpected translation " + caller).c_str());
  }
}

// A rule value of 1 MiB of "{countrycode}" (a rule that does not match) and
// a location that changes on every translation, so the rules are filled
// again each time and the filling is what is paid, against one copy and one
// scan of the same megabyte: filling is linear when the ratio stays a small
// number.
const std::string& PlaceholderValue() {
  static const std::string value = [] {
    std::string text;
    while (text.size() < 1024 * 1024) text += "{countrycode}";
    return text;
  }();
  return value;
}

void BM_CopyAndScanMegabyteBaseline(benchmark::State& state) {
  for (auto _ : state) {
    std::string copy = PlaceholderValue();
    benchmark::DoNotOptimize(copy.find("{nothing}"));
  }
}

void BM_TranslateWithMegabytePlaceholderRule(benchmark::State& state) {
  CTranslationRuleSet set;
  CTranslationRule* rule = set.TranslationRules.newElement();
  rule->Incoming.set(true);
  rule->AffectCallerID.set(true);
  rule->ConditionCallerID.set("0800*");
  rule->StartAddString.set(PlaceholderValue());
  bool travelled = false;
  TranslateRepeatedly(state, set, "+49691234567", [&travelled] {
    travelled = !travelled;
    return travelled ? CLocationCodes{"41", "044"} : Frankfurt();
  });
}

// 22 rules that each double the number ("1" becomes "11"), against the
// ordinary 20-rule set: the translation stops at the number bound after ten
// rules, so the ratio stays a few dozen (the cost of rewriting numbers of up
// to 512 digits) instead of growing with 2^22.
void BM_TranslateDoublingRules(benchmark::State& state) {
  CTranslationRuleSet set;
  for (int i = 0; i < 22; ++i) {
    CTranslationRule* rule = set.TranslationRules.newElement();
    rule->Incoming.set(true);
    rule->Dialling.set(true);
    rule->External.set(true);
    rule->AffectCallerID.set(true);
    rule->FixMaxLength.set(100000);
    rule->SearchFor.set("1");
    rule->ReplayWith.set("11");
  }
  SetTraceLevel(WARNING, false);  // the bound is traced on every translation
  const std::string caller = TranslateRepeatedly(state, set, "1");
  SetTraceLevel(WARNING, true);
  if (caller.size() > CNumberTranslator::kMaxNumberLength) {
    state.SkipWithError("the number passed its bound");
  }
}

BENCHMARK(BM_ParseCallStatesBaseline);
BENCHMARK(BM_FrameAndReadCallStates);
BENCHMARK(BM_ParseCallBaseline);
BENCHMARK(BM_TranslateCall);
BENCHMARK(BM_CopyAndScanMegabyteBaseline);
BENCHMARK(BM_TranslateWithMegabytePlaceholderRule);
BENCHMARK(BM_TranslateDoublingRules);

// Keeps the CPU time per iteration of every run so main can print ratios;
// CPU time suffers less than wall time on a shared machine.
}  // namespace

int main(int argc, char** argv) {
  return benchsupport::RunWithRatios(
      argc, argv,
      {{"framing and fromXML of 100 call states", "BM_FrameAndReadCallStates", "BM_ParseCallStatesBaseline", 1.5},
       {"translating a call through 20 rules", "BM_TranslateCall", "", 5000, Shown::kTime},
       {"translating a call through 20 rules against parsing it", "BM_TranslateCall", "BM_ParseCallBaseline"},
       {"translating with a 1 MiB placeholder rule", "BM_TranslateWithMegabytePlaceholderRule",
        "BM_CopyAndScanMegabyteBaseline"},
       {"translating through 22 doubling rules", "BM_TranslateDoublingRules", "BM_TranslateCall"}});
}
