/*
 * Rewrites the numbers of a call by a configurable rule set. Rules are prepared once per location:
 * the placeholders are filled, the access-code lists are split, and the result is cached until the
 * rule set or the location changes. translateCall strips access codes according to direction and
 * state. It then runs the rules in order until one stops the run, and finally brings each number
 * into the configured format. translateDialNumber runs the same pipeline on a call that holds only
 * the number to dial, then adds the dial format and the access code.
 */
#include "service/records/number_translator.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/trace_log.h"
#include "common/xml/replace_all.h"
#include "telephony/tapi_contract.h"

namespace {

// Internal, external and inbound origins all count as incoming; any one bit is enough.
constexpr DWORD kOriginIncoming = LINECALLORIGIN_INTERNAL | LINECALLORIGIN_EXTERNAL | LINECALLORIGIN_INBOUND;

// Translation traces come many to a call; their text is composed only when
// the level is on.
template <typename... Parts>
void traceTranslation(const Parts&... parts) {
  // The level is checked before the stream is built, so the parts are never formatted when the
  // trace is off.
  if (IsTraceLevelOn(TRANSLATOR)) {
    TraceStream stream(TRANSLATOR);
    (stream << ... << parts) << std::endl;
  }
}

// Replaces a leading `from` by `to`; true when it did.
bool replacePrefix(std::string& number, std::string_view from, std::string_view to) {
  if (!number.starts_with(from)) {
    return false;
  }
  number.replace(0, from.size(), to);
  return true;
}

// Removes each code in turn when the number begins with it.
void removeCodes(std::string& number, const std::vector<std::string>& codes) {
  // Codes are tried once each, in list order, against the shrinking number: codes "0";"0" turn
  // "00049" into "049".
  for (const std::string& code : codes) {
    if (number.starts_with(code)) {
      number.erase(0, code.size());
    }
  }
}

// The same on a member, which is written only when a code was removed.
void removeCodes(xmls::xString& number, const std::vector<std::string>& codes) {
  // The member is written only when some code matches. Rerunning the whole list on the copy gives
  // the same result as the string version, because the earlier codes already failed on the same
  // text.
  for (const std::string& code : codes) {
    if (number.get().starts_with(code)) {
      std::string shorter = number.get();
      removeCodes(shorter, codes);
      number.set(std::move(shorter));
      return;
    }
  }
}

// A rule that would make a number longer than any telephone number stops the
// translation; the numbers keep what the rules before it made of them.
void traceNumberTooLong(const std::string& ruleName) {
  TraceStream(WARNING) << "CNumberTranslator: rule \"" << ruleName << "\" would make a number longer than "
                       << CNumberTranslator::kMaxNumberLength << " characters; translation stopped" << std::endl;
}

// One rule's removals, additions and replacement applied to a number, or
// nothing when the result would pass kMaxNumberLength.
std::optional<std::string> applyRule(const CPreparedTranslationRule& rule, std::string number) {
  // Everything but digits, "+", "#" and "*" is dropped first, e.g. "+49 (69) 123-4" becomes
  // "+496912" followed by "34". A number that ends up empty is returned as is, so no rule adds
  // digits to an empty number.
  std::erase_if(number,
                [](char c) { return std::string_view("+0123456789#*").find(c) == std::string_view::npos; });
  if (number.empty()) {
    return number;
  }

  // The copy lets startAddOnlyIfCharRemoved tell whether any of the start steps removed something.
  std::string reference = number;
  removeCodes(number, rule.startRemoveCodes);
  // erase clamps the count, so a count beyond the length empties the number.
  if (rule.startRemoveCount > 0) {
    number.erase(0, static_cast<std::size_t>(rule.startRemoveCount));
  }
  if (!rule.startRemoveUntil.empty()) {
    // Everything before the first occurrence goes and the found text stays: until "0" turns
    // "4906912" into "06912".
    std::size_t at = number.find(rule.startRemoveUntil);
    if (at != std::string::npos) {
      number.erase(0, at);
    }
  }
  if (!rule.startAddOnlyIfCharRemoved || number != reference) {
    number.insert(0, rule.startAdd);
  }

  // The reference is reset so the end flag only sees changes made by the end steps.
  reference = number;
  for (const std::string& suffix : rule.endRemoveSuffixes) {
    if (number.ends_with(suffix)) {
      number.erase(number.size() - suffix.size());
    }
  }
  if (rule.endRemoveCount > 0) {
    number.erase(number.size() - std::min(number.size(), static_cast<std::size_t>(rule.endRemoveCount)));
  }
  if (!rule.endRemoveFrom.empty()) {
    std::size_t at = number.find(rule.endRemoveFrom);
    if (at != std::string::npos) {
      // Unlike the start step, the found text is removed together with everything after it.
      number.erase(at);
    }
  }
  if (!rule.endAddOnlyIfCharRemoved || number != reference) {
    number += rule.endAdd;
  }

  // Without a search text only the length is checked; with one, a false return from
  // ReplaceAllWithin gives no result, just like an overlong number.
  if (rule.searchFor.empty()) {
    if (number.size() > CNumberTranslator::kMaxNumberLength) {
      return std::nullopt;
    }
  } else {
    std::string replaced;
    if (!xmls::ReplaceAllWithin(number, rule.searchFor, rule.replayWith, CNumberTranslator::kMaxNumberLength,
                                &replaced)) {
      return std::nullopt;
    }
    number = std::move(replaced);
  }
  traceTranslation("CNumberTranslator::applyRuleSettings(): done");
  return number;
}

}  // namespace

// The origin and state of a call, which no rule changes, read once per
// translation.
struct CNumberTranslator::CallView {
  // The state is compared for equality, so a value with several bits set counts as neither
  // connected nor offering.
  CallView(const CCallStateInfo& call, int internalNumberLength)
      : internalNumberLength(internalNumberLength) {
    auto origin = static_cast<DWORD>(call.Origin.get());
    incoming = (origin & kOriginIncoming) != 0;
    outgoing = (origin & LINECALLORIGIN_OUTBOUND) != 0;
    auto state = static_cast<DWORD>(call.LineCallState.get());
    connected = state == LINECALLSTATE_CONNECTED;
    offering = state == LINECALLSTATE_OFFERING;
  }

  // Whether the call counts as internal or external now, by the length of
  // its caller's (incoming) or called (outgoing) number; neither when it
  // has no direction.
  void scope(const CCallStateInfo& call, bool* internal, bool* external) const {
    *internal = false;
    *external = false;
    // When both directions are set, the called number decides. The comparison is done in long
    // long, so a negative InternalNumberLength makes every call external.
    if (outgoing || incoming) {
      const std::string& number = outgoing ? call.CalledID.get() : call.CallerID.get();
      *internal = static_cast<long long>(number.size()) <= internalNumberLength;
      *external = !*internal;
    }
  }

  int internalNumberLength;
  bool incoming;
  bool outgoing;
  bool connected;
  bool offering;
};

CNumberTranslator::CNumberTranslator(LocationLookup location) : m_location(std::move(location)) {}

void CNumberTranslator::setRuleSet(const CTranslationRuleSet& ruleSet) {
  m_ruleSet.TranslationRules.clear();
  m_ruleSet.copyFrom(ruleSet);
  // Dropping the cache makes the next translation prepare the new rules.
  m_prepared.reset();
}

CNumberTranslator::Location CNumberTranslator::currentLocation() const {
  CLocationCodes codes = m_location ? m_location() : CLocationCodes{};
  Location location{std::move(codes.countryCode), std::move(codes.cityCode)};
  // A leading "0" of the city code is dropped: "069" becomes "69", so the formats build "069" and
  // "+4969" from it.
  if (location.cityCode.starts_with('0')) {
    location.cityCode.erase(0, 1);
  }
  return location;
}

CPreparedTranslationRule CNumberTranslator::prepareRule(const CTranslationRule& original, const Location& location) {
  // Every member is overwritten, so one scratch record serves all rules.
  CTranslationRule& rule = m_filledRule;
  // The scratch record is overwritten completely for each rule, and the prepared rule is built
  // from it before the next call reuses it.
  rule.copyFrom(original);
  rule.replaceInValues("{countrycode}", location.countryCode);
  rule.replaceInValues("{citycode}", location.cityCode);
  return CPreparedTranslationRule(rule, original.RuleName.get());
}

const CNumberTranslator::PreparedRuleSet& CNumberTranslator::preparedFor(const Location& location) {
  // A hit needs both codes to be unchanged; any change rebuilds every rule.
  if (m_prepared && m_prepared->filledWith.countryCode == location.countryCode &&
      m_prepared->filledWith.cityCode == location.cityCode) {
    return *m_prepared;
  }
  const CTranslationRuleSet& set = m_ruleSet;
  PreparedRuleSet prepared{
      location,
      set.InternalNumberLength.get(),
      set.IncomingNumberFormat.get(),
      set.OutgoingNumberFormat.get(),
      SplitRuleList(set.RemoveAccessCode_IncomingConnecting.get(), ';', false),
      SplitRuleList(set.RemoveAccessCode_IncomingConnected.get(), ';', false),
      SplitRuleList(set.RemoveAccessCode_IncomingConnectedID.get(), ';', false),
      SplitRuleList(set.RemoveAccessCode_OutgoingConnecting.get(), ';', false),
      SplitRuleList(set.RemoveAccessCode_OutgoingConnected.get(), ';', false),
      SplitRuleList(set.RemoveAccessCode_OutgoingConnectedID.get(), ';', false),
      {},
  };
  prepared.rules.reserve(set.TranslationRules.size());
  for (std::size_t i = 0; i < set.TranslationRules.size(); ++i) {
    prepared.rules.push_back(prepareRule(set.TranslationRules.at(i), location));
  }
  m_prepared = std::move(prepared);
  return *m_prepared;
}

// The codes are split on ";" on every call; nothing is cached here.
std::string CNumberTranslator::removeAccessCodes(std::string number, const std::string& codes) {
  removeCodes(number, SplitRuleList(codes, ';', false));
  return number;
}

// Matching ignores case; "?" matches one character and "*" matches any run. On a mismatch the last
// star takes one more character: "0*1" against "0121" first fails at "2", retries with the star
// covering "12" and matches.
bool CNumberTranslator::matchWildcard(const std::string& text, const std::string& pattern) {
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  std::size_t t = 0;
  std::size_t p = 0;
  // Position of the last "*" and the text position it currently stands for;
  // on a mismatch the star takes one more character.
  std::size_t starPattern = std::string::npos;
  std::size_t starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && same(pattern[p], text[t])))) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starText = t;
    } else if (starPattern != std::string::npos) {
      p = starPattern + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  // Trailing stars match the empty rest.
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

// Unlike translateCall, a result that would be too long leaves the number unchanged.
std::string CNumberTranslator::applyRuleSettings(const CTranslationRule& rule, std::string number) const {
  std::optional<std::string> result = applyRule(CPreparedTranslationRule(rule, rule.RuleName.get()), number);
  return result ? std::move(*result) : number;
}

std::string CNumberTranslator::updateNumberFormat(std::string number, int format) {
  return updateNumberFormat(std::move(number), format, currentLocation());
}

std::string CNumberTranslator::updateNumberFormat(std::string number, int format,
                                                  const Location& location) const {
  // Numbers no longer than InternalNumberLength and service codes beginning with "*" or "#" keep
  // their form.
  if (static_cast<long long>(number.size()) <= m_ruleSet.InternalNumberLength.get() ||
      number.starts_with('*') || number.starts_with('#')) {
    return number;
  }
  const std::string plusCountry = "+" + location.countryCode;
  const std::string zeroCity = "0" + location.cityCode;
  auto national = [&] { return !number.starts_with('0') && !number.starts_with('+'); };

  // With country "49" and city "69", "00496912345" becomes "+496912345" and then "06912345" in the
  // national format. The short format goes on to drop "069", leaving "12345".
  switch (format) {
    case CTranslationRuleSet::kFormatShort:
      replacePrefix(number, "00", "+");
      replacePrefix(number, plusCountry, "0");
      replacePrefix(number, zeroCity, "");
      break;
    case CTranslationRuleSet::kFormatNational:
      replacePrefix(number, "00", "+");
      replacePrefix(number, plusCountry, "0");
      if (national()) {
        number.insert(0, zeroCity);
      }
      break;
    // A national "12345678" becomes "+496912345678", and "069123" becomes "+4969123";
    // International00 then writes the "+" as "00".
    case CTranslationRuleSet::kFormatSupercanonical:
    case CTranslationRuleSet::kFormatInternational00:
      replacePrefix(number, "00", "+");
      if (national()) {
        number.insert(0, plusCountry + location.cityCode);
      }
      // With or without the city code after it, a leading "0" is the
      // national prefix and becomes "+" and the country code.
      replacePrefix(number, "0", plusCountry);
      if (format == CTranslationRuleSet::kFormatInternational00) {
        replacePrefix(number, "+", "00");
      }
      break;
    // An unknown format leaves the number untouched.
    default:
      break;
  }
  return number;
}

void CNumberTranslator::translateCall(CCallStateInfo& call) {
  translateCall(call, currentLocation());
}

void CNumberTranslator::translateCall(CCallStateInfo& call, const Location& location) {
  traceTranslation("CNumberTranslator::translateCall()");
  traceTranslation("****************************************");
  // The reference stays valid until the next preparedFor or setRuleSet.
  const PreparedRuleSet& set = preparedFor(location);
  const CallView view(call, set.internalNumberLength);

  if (view.incoming) {
    // Which list applies depends on whether the call is already connected.
    removeCodes(call.CallerID, view.connected ? set.incomingConnected : set.incomingConnecting);
    removeCodes(call.ConnectedID, set.incomingConnectedID);
  }
  if (view.outgoing) {
    removeCodes(call.CalledID, view.connected ? set.outgoingConnected : set.outgoingConnecting);
    removeCodes(call.ConnectedID, set.outgoingConnectedID);
  }

  // A rule returning false ends the run; the numbers keep what the rules before it made of them.
  for (const CPreparedTranslationRule& rule : set.rules) {
    if (!translateSingleRule(call, rule, view)) {
      break;
    }
  }

  // Formatting comes after all rules. A call flagged in both directions has its ConnectedID
  // formatted twice, outgoing last.
  if (view.incoming) {
    call.CallerID.set(updateNumberFormat(call.CallerID.get(), set.incomingNumberFormat, location));
    call.ConnectedID.set(updateNumberFormat(call.ConnectedID.get(), set.incomingNumberFormat, location));
  }
  if (view.outgoing) {
    call.CalledID.set(updateNumberFormat(call.CalledID.get(), set.outgoingNumberFormat, location));
    call.ConnectedID.set(updateNumberFormat(call.ConnectedID.get(), set.outgoingNumberFormat, location));
  }
  traceTranslation("CNumberTranslator::translateCall(): done");
}

bool CNumberTranslator::translateSingleRule(CCallStateInfo& call, const CTranslationRule& rule) {
  const CPreparedTranslationRule prepared = prepareRule(rule, currentLocation());
  // This overload bypasses the cache: it prepares the rule anew with the current location and
  // overwrites the scratch rule.
  return translateSingleRule(call, prepared, CallView(call, m_ruleSet.InternalNumberLength.get()));
}

bool CNumberTranslator::translateSingleRule(CCallStateInfo& call, const CPreparedTranslationRule& rule,
                                            const CallView& view) const {
  traceTranslation("CNumberTranslator::translateSingleRule(): ---> RuleName: ", rule.name);
  bool callerMatch = rule.callerCondition.holds(call.CallerID.get());
  bool calledMatch = rule.calledCondition.holds(call.CalledID.get());
  bool connectedMatch = rule.connectedCondition.holds(call.ConnectedID.get());
  traceTranslation("ConditionCallerID: ", rule.callerCondition.pattern, " : match: ", callerMatch,
                   ", ConditionCalledID: ", rule.calledCondition.pattern, " : match: ", calledMatch,
                   ", ConditionConnectedID: ", rule.connectedCondition.pattern, " : match: ", connectedMatch);

  bool internal = false;
  bool external = false;
  view.scope(call, &internal, &external);
  // A rule is blocked when it excludes the call's direction, scope or state. A call that is not
  // connected needs the rule's dialling flag.
  bool blocked = (view.incoming && !rule.incoming) || (view.outgoing && !rule.outgoing) ||
                 (internal && !rule.internal) || (external && !rule.external) ||
                 (view.connected && !rule.connected) || (!view.connected && !rule.dialling);

  if (callerMatch && calledMatch && connectedMatch && !blocked) {
    traceTranslation("Rule accepted");
    traceTranslation("Pre-State: CallerID: ", call.CallerID.get(), ", CalledID: ", call.CalledID.get(),
                     ", ConnectedID: ", call.ConnectedID.get());
    bool changed = false;
    bool tooLong = false;
    // Once one number would become too long, the remaining numbers are left alone, while the ones
    // already rewritten keep their new value.
    auto rewrite = [&](bool affect, xmls::xString& number) {
      if (tooLong || !affect || !rule.lengthInRange(number.get())) {
        return;
      }
      if (std::optional<std::string> result = applyRule(rule, number.get())) {
        number.set(std::move(*result));
        changed = true;
      } else {
        tooLong = true;
      }
    };
    rewrite(rule.affectCallerID, call.CallerID);
    rewrite(rule.affectCalledID, call.CalledID);
    rewrite(rule.affectConnectedID, call.ConnectedID);
    if (tooLong) {
      traceNumberTooLong(rule.name);
      return false;
    }
    traceTranslation("Rule result: CallerID: ", call.CallerID.get(), ", CalledID: ", call.CalledID.get(),
                     ", ConnectedID: ", call.ConnectedID.get());
    // The stop flag only acts when the rule actually changed a number.
    if (rule.stopAfterThisRule && changed) {
      traceTranslation("CNumberTranslator::translateSingleRule(): Break-Flag set! Aborting Rule-Set!");
      return false;
    }
  } else {
    traceTranslation("CNumberTranslator::translateSingleRule(): Rule don't macht");
  }

  // The number to dial is tested against the called-number condition and rewritten even when the
  // rule itself did not match or was blocked.
  if (rule.affectMakeCallNumber) {
    const std::string& number = call.MakeCallPhoneNumber.get();
    bool match = rule.calledCondition.holds(number);
    traceTranslation("CondMakeCallNumber: ", rule.calledCondition.pattern, " : match: ", match);
    if (match && rule.lengthInRange(number)) {
      std::optional<std::string> result = applyRule(rule, number);
      if (!result) {
        traceNumberTooLong(rule.name);
        return false;
      }
      call.MakeCallPhoneNumber.set(std::move(*result));
    }
  }

  // Calls are marked as ignored only while offering; a matching called number sets IgnoreCall and
  // nothing clears it here.
  if (view.offering) {
    for (const std::string& ignored : rule.ignoredCalledIDs) {
      // Empty pieces (a doubled or trailing comma) were left out: they name
      // no number and must not make every call without one disappear.
      if (ignored == call.CalledID.get()) {
        call.IgnoreCall.set(true);
      }
    }
  }
  return true;
}

// The synthetic call carries only the number to dial, so only rules with affectMakeCallNumber
// change the result.
std::string CNumberTranslator::translateDialNumber(const std::string& number) {
  Location location = currentLocation();
  CCallStateInfo call;
  call.MakeCallPhoneNumber.set(number);
  translateCall(call, location);
  std::string dial = call.MakeCallPhoneNumber.get();

  const CTranslationRuleSet& set = m_ruleSet;
  // Whether the number is external is judged from the length of the untranslated input.
  bool external = static_cast<long long>(number.size()) > set.InternalNumberLength.get();
  int format = set.DialNumberFormat.get();
  dial = updateNumberFormat(std::move(dial), format, location);
  if (format != CTranslationRuleSet::kFormatSupercanonical) {
    // Any format but supercanonical writes a leading "+" as "00" and counts the number as
    // external, e.g. "+4969123" is dialled as "004969123".
    if (replacePrefix(dial, "+", "00")) {
      external = true;
    }
    // The access code is added only while the total stays within kMaxNumberLength; otherwise the
    // number is dialled without it.
    if (external && dial.size() + set.DialAccessCode.get().size() <= kMaxNumberLength) {
      dial.insert(0, set.DialAccessCode.get());
    }
  }
  return dial;
}
