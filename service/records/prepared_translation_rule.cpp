/*
 * Turns a stored translation rule into plain values and provides the helpers those values use: a
 * white-space trim, the wildcard number condition and a list splitter. The constructor reads each
 * rule member once through get(). The ";"-separated prefix and suffix lists are split without
 * trimming, and the ","-separated ignored called IDs are split trimmed. A later translation then
 * works only on these fields. lengthInRange checks a number against the stored length bounds.
 */
#include "service/records/prepared_translation_rule.h"

#include <cctype>
#include <string_view>
#include <utility>

#include "service/records/number_translator.h"

namespace {

// The cast to unsigned char keeps std::isspace defined for bytes above 127. The result is a view
// into the caller's text, so nothing is copied.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

bool CNumberCondition::holds(const std::string& number) const {
  // An empty pattern always matches, so an empty pattern with inverse set never holds.
  bool match = pattern.empty() || CNumberTranslator::matchWildcard(number, pattern);
  return inverse ? !match : match;
}

// substr(0, npos) takes the whole rest, so the last piece needs no separator after it. Empty
// pieces are dropped: "a;;b;" gives {"a", "b"}, and with trimmed, " 1 , ,2" gives {"1", "2"}. An
// empty list gives an empty vector.
std::vector<std::string> SplitRuleList(const std::string& list, char separator, bool trimmed) {
  std::vector<std::string> pieces;
  std::string_view rest = list;
  for (;;) {
    std::size_t end = rest.find(separator);
    std::string_view piece = rest.substr(0, end);
    if (trimmed) {
      piece = trim(piece);
    }
    if (!piece.empty()) {
      pieces.emplace_back(piece);
    }
    if (end == std::string_view::npos) {
      return pieces;
    }
    // Here end is a found position, so end + 1 is at most the size of rest.
    rest.remove_prefix(end + 1);
  }
}

// A FixMaxLength of 0 or less becomes kNoMaxLength (999), and a FixMaxLength of 5 stays 5. A
// FixMaxLength above 999 is kept as it is.
CPreparedTranslationRule::CPreparedTranslationRule(const CTranslationRule& rule, std::string ruleName)
    : name(std::move(ruleName)),
      affectCallerID(rule.AffectCallerID.get()),
      affectCalledID(rule.AffectCalledID.get()),
      affectConnectedID(rule.AffectConnectedID.get()),
      affectMakeCallNumber(rule.AffectMakeCallNumber.get()),
      incoming(rule.Incoming.get()),
      outgoing(rule.Outgoing.get()),
      dialling(rule.Dialling.get()),
      connected(rule.Connected.get()),
      external(rule.External.get()),
      internal(rule.Internal.get()),
      fixMinLength(rule.FixMinLength.get()),
      maxLength(rule.FixMaxLength.get() < 1 ? kNoMaxLength : static_cast<std::size_t>(rule.FixMaxLength.get())),
      callerCondition{rule.ConditionCallerID.get(), rule.ConditionCallerID_Inverse.get()},
      calledCondition{rule.ConditionCalledID.get(), rule.ConditionCalledID_Inverse.get()},
      connectedCondition{rule.ConditionConnectedID.get(), rule.ConditionConnectedID_Inverse.get()},
      startRemoveCodes(SplitRuleList(rule.StartRemoveString.get(), ';', false)),
      startRemoveCount(rule.StartRemoveCount.get()),
      startRemoveUntil(rule.StartRemoveUntilString.get()),
      startAdd(rule.StartAddString.get()),
      startAddOnlyIfCharRemoved(rule.StartAddStringOnlyIfCharRemoved.get()),
      endRemoveSuffixes(SplitRuleList(rule.EndRemoveString.get(), ';', false)),
      endRemoveCount(rule.EndRemoveCount.get()),
      endRemoveFrom(rule.EndRemoveFromString.get()),
      endAdd(rule.EndAddString.get()),
      endAddOnlyIfCharRemoved(rule.EndAddStringOnlyIfCharRemoved.get()),
      searchFor(rule.SearchFor.get()),
      replayWith(rule.ReplayWith.get()),
      ignoredCalledIDs(SplitRuleList(rule.IgnoreCalledIDs.get(), ',', true)),
      stopAfterThisRule(rule.StopAfterThisRule.get()) {}

// A fixMinLength of 0 or less means no lower bound, and the cast is reached only when it is
// positive. With fixMinLength 3 and no maximum, "12" fails and "123" passes.
bool CPreparedTranslationRule::lengthInRange(const std::string& number) const {
  return (fixMinLength <= 0 || number.size() >= static_cast<std::size_t>(fixMinLength)) &&
         number.size() <= maxLength;
}
