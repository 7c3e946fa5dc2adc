#include "service/records/number_translator.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/trace_log.h"
#include "common/xml/replace_all.h"
#include "telephony/tapi_contract.h"

namespace {

constexpr DWORD kOriginIncoming = LINECALLORIGIN_INTERNAL | LINECALLORIGIN_EXTERNAL | LINECALLORIGIN_INBOUND;

// Translation traces come many to a call; their text is composed only when
// the level is on.
template <typename... Parts>
void traceTranslation(const Parts&... parts) {
  if (IsTraceLevelOn(TRANSLATOR)) {
    TraceStream stream(TRANSLATOR);
    (stream << ... << parts) << std::endl;
  }
}

// The length limit that stands for "no limit".
constexpr std::size_t kNoMaxLength = 999;

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    std::size_t end = text.find(separator);
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) {
      return pieces;
    }
    text.remove_prefix(end + 1);
  }
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// Replaces a leading `from` by `to`; true when it did.
bool replacePrefix(std::string& number, std::string_view from, std::string_view to) {
  if (!number.starts_with(from)) {
    return false;
  }
  number.replace(0, from.size(), to);
  return true;
}

std::size_t maxLength(const CTranslationRule& rule) {
  int max = rule.FixMaxLength.get();
  return max < 1 ? kNoMaxLength : static_cast<std::size_t>(max);
}

bool lengthInRange(const std::string& number, const CTranslationRule& rule) {
  int min = rule.FixMinLength.get();
  return (min <= 0 || number.size() >= static_cast<std::size_t>(min)) && number.size() <= maxLength(rule);
}

// A condition holds when its pattern is empty or matches, inverted on demand.
bool conditionHolds(const std::string& number, const xmls::xString& pattern, const xmls::xBool& inverse) {
  bool match = pattern.get().empty() || CNumberTranslator::matchWildcard(number, pattern.get());
  return inverse.get() ? !match : match;
}

struct Direction {
  bool incoming;
  bool outgoing;
  bool connected;
  bool internal;
  bool external;
};

Direction directionOf(const CCallStateInfo& call, int internalNumberLength) {
  Direction d{};
  auto origin = static_cast<DWORD>(call.Origin.get());
  d.incoming = (origin & kOriginIncoming) != 0;
  d.outgoing = (origin & LINECALLORIGIN_OUTBOUND) != 0;
  d.connected = static_cast<DWORD>(call.LineCallState.get()) == LINECALLSTATE_CONNECTED;
  if (d.outgoing || d.incoming) {
    const std::string& number = d.outgoing ? call.CalledID.get() : call.CallerID.get();
    d.internal = static_cast<long long>(number.size()) <= internalNumberLength;
    d.external = !d.internal;
  }
  return d;
}

// A rule that would make a number longer than any telephone number stops the
// translation; the numbers keep what the rules before it made of them.
void traceNumberTooLong(const CTranslationRule& rule) {
  TraceStream(WARNING) << "CNumberTranslator: rule \"" << rule.RuleName.get()
                       << "\" would make a number longer than " << CNumberTranslator::kMaxNumberLength
                       << " characters; translation stopped" << std::endl;
}

}  // namespace

CNumberTranslator::CNumberTranslator(LocationLookup location) : m_location(std::move(location)) {}

void CNumberTranslator::setRuleSet(const CTranslationRuleSet& ruleSet) {
  m_ruleSet.TranslationRules.clear();
  m_ruleSet.copyFrom(ruleSet);
}

CNumberTranslator::Location CNumberTranslator::currentLocation() const {
  CLocationCodes codes = m_location ? m_location() : CLocationCodes{};
  Location location{std::move(codes.countryCode), std::move(codes.cityCode)};
  if (location.cityCode.starts_with('0')) {
    location.cityCode.erase(0, 1);
  }
  return location;
}

std::string CNumberTranslator::removeAccessCodes(std::string number, const std::string& codes) {
  if (codes.empty()) {
    return number;
  }
  for (std::string_view code : split(codes, ';')) {
    if (!code.empty() && number.starts_with(code)) {
      number.erase(0, code.size());
    }
  }
  return number;
}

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
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

std::string CNumberTranslator::applyRuleSettings(const CTranslationRule& rule, std::string number) const {
  std::optional<std::string> result = applyRuleWithinBound(rule, number);
  return result ? std::move(*result) : number;
}

std::optional<std::string> CNumberTranslator::applyRuleWithinBound(const CTranslationRule& rule,
                                                                   std::string number) const {
  std::erase_if(number,
                [](char c) { return std::string_view("+0123456789#*").find(c) == std::string_view::npos; });
  if (number.empty()) {
    return number;
  }

  std::string reference = number;
  number = removeAccessCodes(std::move(number), rule.StartRemoveString.get());
  int startCount = rule.StartRemoveCount.get();
  if (startCount > 0) {
    number.erase(0, static_cast<std::size_t>(startCount));
  }
  const std::string& until = rule.StartRemoveUntilString.get();
  if (!until.empty()) {
    std::size_t at = number.find(until);
    if (at != std::string::npos) {
      number.erase(0, at);
    }
  }
  if (!rule.StartAddStringOnlyIfCharRemoved.get() || number != reference) {
    number.insert(0, rule.StartAddString.get());
  }

  reference = number;
  for (std::string_view suffix : split(rule.EndRemoveString.get(), ';')) {
    if (!suffix.empty() && number.ends_with(suffix)) {
      number.erase(number.size() - suffix.size());
    }
  }
  int endCount = rule.EndRemoveCount.get();
  if (endCount > 0) {
    number.erase(number.size() - std::min(number.size(), static_cast<std::size_t>(endCount)));
  }
  const std::string& from = rule.EndRemoveFromString.get();
  if (!from.empty()) {
    std::size_t at = number.find(from);
    if (at != std::string::npos) {
      number.erase(at);
    }
  }
  if (!rule.EndAddStringOnlyIfCharRemoved.get() || number != reference) {
    number += rule.EndAddString.get();
  }

  std::string replaced;
  if (!xmls::ReplaceAllWithin(number, rule.SearchFor.get(), rule.ReplayWith.get(), kMaxNumberLength,
                              &replaced)) {
    return std::nullopt;
  }
  traceTranslation("CNumberTranslator::applyRuleSettings(): done");
  return replaced;
}

std::string CNumberTranslator::updateNumberFormat(std::string number, int format) {
  return updateNumberFormat(std::move(number), format, currentLocation());
}

std::string CNumberTranslator::updateNumberFormat(std::string number, int format,
                                                  const Location& location) const {
  if (static_cast<long long>(number.size()) <= m_ruleSet.InternalNumberLength.get() ||
      number.starts_with('*') || number.starts_with('#')) {
    return number;
  }
  const std::string plusCountry = "+" + location.countryCode;
  const std::string zeroCity = "0" + location.cityCode;
  auto national = [&] { return !number.starts_with('0') && !number.starts_with('+'); };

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
  const CTranslationRuleSet& set = m_ruleSet;
  Direction d = directionOf(call, set.InternalNumberLength.get());

  if (d.incoming) {
    const xmls::xString& codes =
        d.connected ? set.RemoveAccessCode_IncomingConnected : set.RemoveAccessCode_IncomingConnecting;
    call.CallerID.set(removeAccessCodes(call.CallerID.get(), codes.get()));
    call.ConnectedID.set(
        removeAccessCodes(call.ConnectedID.get(), set.RemoveAccessCode_IncomingConnectedID.get()));
  }
  if (d.outgoing) {
    const xmls::xString& codes =
        d.connected ? set.RemoveAccessCode_OutgoingConnected : set.RemoveAccessCode_OutgoingConnecting;
    call.CalledID.set(removeAccessCodes(call.CalledID.get(), codes.get()));
    call.ConnectedID.set(
        removeAccessCodes(call.ConnectedID.get(), set.RemoveAccessCode_OutgoingConnectedID.get()));
  }

  for (std::size_t i = 0; i < set.TranslationRules.size(); ++i) {
    if (!translateSingleRule(call, set.TranslationRules.at(i), location)) {
      break;
    }
  }

  if (d.incoming) {
    int format = set.IncomingNumberFormat.get();
    call.CallerID.set(updateNumberFormat(call.CallerID.get(), format, location));
    call.ConnectedID.set(updateNumberFormat(call.ConnectedID.get(), format, location));
  }
  if (d.outgoing) {
    int format = set.OutgoingNumberFormat.get();
    call.CalledID.set(updateNumberFormat(call.CalledID.get(), format, location));
    call.ConnectedID.set(updateNumberFormat(call.ConnectedID.get(), format, location));
  }
  traceTranslation("CNumberTranslator::translateCall(): done");
}

bool CNumberTranslator::translateSingleRule(CCallStateInfo& call, const CTranslationRule& rule) {
  return translateSingleRule(call, rule, currentLocation());
}

bool CNumberTranslator::translateSingleRule(CCallStateInfo& call, const CTranslationRule& original,
                                            const Location& location) {
  traceTranslation("CNumberTranslator::translateSingleRule(): ---> RuleName: ", original.RuleName.get());
  // Every member is overwritten, so one scratch record serves all rules.
  CTranslationRule& rule = m_filledRule;
  rule.copyFrom(original);
  rule.replaceInValues("{countrycode}", location.countryCode);
  rule.replaceInValues("{citycode}", location.cityCode);

  bool callerMatch =
      conditionHolds(call.CallerID.get(), rule.ConditionCallerID, rule.ConditionCallerID_Inverse);
  bool calledMatch =
      conditionHolds(call.CalledID.get(), rule.ConditionCalledID, rule.ConditionCalledID_Inverse);
  bool connectedMatch =
      conditionHolds(call.ConnectedID.get(), rule.ConditionConnectedID, rule.ConditionConnectedID_Inverse);
  traceTranslation("ConditionCallerID: ", rule.ConditionCallerID.get(), " : match: ", callerMatch,
                   ", ConditionCalledID: ", rule.ConditionCalledID.get(), " : match: ", calledMatch,
                   ", ConditionConnectedID: ", rule.ConditionConnectedID.get(), " : match: ", connectedMatch);

  Direction d = directionOf(call, m_ruleSet.InternalNumberLength.get());
  bool blocked = (d.incoming && !rule.Incoming.get()) || (d.outgoing && !rule.Outgoing.get()) ||
                 (d.internal && !rule.Internal.get()) || (d.external && !rule.External.get()) ||
                 (d.connected && !rule.Connected.get()) || (!d.connected && !rule.Dialling.get());

  if (callerMatch && calledMatch && connectedMatch && !blocked) {
    traceTranslation("Rule accepted");
    traceTranslation("Pre-State: CallerID: ", call.CallerID.get(), ", CalledID: ", call.CalledID.get(),
                     ", ConnectedID: ", call.ConnectedID.get());
    bool changed = false;
    bool tooLong = false;
    auto rewrite = [&](const xmls::xBool& affect, xmls::xString& number) {
      if (tooLong || !affect.get() || !lengthInRange(number.get(), rule)) {
        return;
      }
      if (std::optional<std::string> result = applyRuleWithinBound(rule, number.get())) {
        number.set(std::move(*result));
        changed = true;
      } else {
        tooLong = true;
      }
    };
    rewrite(rule.AffectCallerID, call.CallerID);
    rewrite(rule.AffectCalledID, call.CalledID);
    rewrite(rule.AffectConnectedID, call.ConnectedID);
    if (tooLong) {
      traceNumberTooLong(original);
      return false;
    }
    traceTranslation("Rule result: CallerID: ", call.CallerID.get(), ", CalledID: ", call.CalledID.get(),
                     ", ConnectedID: ", call.ConnectedID.get());
    if (rule.StopAfterThisRule.get() && changed) {
      traceTranslation("CNumberTranslator::translateSingleRule(): Break-Flag set! Aborting Rule-Set!");
      return false;
    }
  } else {
    traceTranslation("CNumberTranslator::translateSingleRule(): Rule don't macht");
  }

  if (rule.AffectMakeCallNumber.get()) {
    const std::string& number = call.MakeCallPhoneNumber.get();
    bool match = conditionHolds(number, rule.ConditionCalledID, rule.ConditionCalledID_Inverse);
    traceTranslation("CondMakeCallNumber: ", rule.ConditionCalledID.get(), " : match: ", match);
    if (match && lengthInRange(number, rule)) {
      std::optional<std::string> result = applyRuleWithinBound(rule, number);
      if (!result) {
        traceNumberTooLong(original);
        return false;
      }
      call.MakeCallPhoneNumber.set(std::move(*result));
    }
  }

  const std::string& ignored = rule.IgnoreCalledIDs.get();
  if (!ignored.empty() && static_cast<DWORD>(call.LineCallState.get()) == LINECALLSTATE_OFFERING) {
    for (std::string_view piece : split(ignored, ',')) {
      piece = trim(piece);
      // An empty piece (a doubled or trailing comma) names no number; it must
      // not make every call without a called number disappear.
      if (!piece.empty() && piece == call.CalledID.get()) {
        call.IgnoreCall.set(true);
      }
    }
  }
  return true;
}

std::string CNumberTranslator::translateDialNumber(const std::string& number) {
  Location location = currentLocation();
  CCallStateInfo call;
  call.MakeCallPhoneNumber.set(number);
  translateCall(call, location);
  std::string dial = call.MakeCallPhoneNumber.get();

  const CTranslationRuleSet& set = m_ruleSet;
  bool external = static_cast<long long>(number.size()) > set.InternalNumberLength.get();
  int format = set.DialNumberFormat.get();
  dial = updateNumberFormat(std::move(dial), format, location);
  if (format != CTranslationRuleSet::kFormatSupercanonical) {
    if (replacePrefix(dial, "+", "00")) {
      external = true;
    }
    if (external && dial.size() + set.DialAccessCode.get().size() <= kMaxNumberLength) {
      dial.insert(0, set.DialAccessCode.get());
    }
  }
  return dial;
}
