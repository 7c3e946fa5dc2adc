#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "service/records/call_state_info.h"
#include "service/records/location_codes.h"
#include "service/records/prepared_translation_rule.h"
#include "service/records/translation_rule_set.h"

// Rewrites the numbers of a line's calls with the line's rule set: removes
// access codes, applies the rules in order, brings numbers into the line's
// number formats, marks ignored incoming calls, and prepares the number of
// an outgoing call before it is dialled. Used by one thread at a time.
//
// The rules are read into plain values (placeholders filled in) once per
// rule set and location, not on every call: setRuleSet and a change of
// location make them again.
class CNumberTranslator {
 public:
  // No rule makes a number longer than this; telephone numbers need a few
  // dozen characters, and rule sets come from any client of the service.
  static constexpr std::size_t kMaxNumberLength = 1000;

  // `location` gives the country and city code; the default reads the
  // telephony runtime's current location.
  explicit CNumberTranslator(LocationLookup location = CurrentTapiLocation);
  CNumberTranslator(const CNumberTranslator&) = delete;
  CNumberTranslator& operator=(const CNumberTranslator&) = delete;

  // Replaces the rule set by a copy of `ruleSet` (the line's current one).
  // This is the only way to change the rules.
  void setRuleSet(const CTranslationRuleSet& ruleSet);
  const CTranslationRuleSet& ruleSet() const { return m_ruleSet; }

  // Rewrites CallerID, CalledID, ConnectedID and MakeCallPhoneNumber of a
  // call and may set its IgnoreCall.
  void translateCall(CCallStateInfo& call);

  // Applies one rule to a call; false when the rule list must stop here.
  bool translateSingleRule(CCallStateInfo& call, const CTranslationRule& rule);

  // One rule's removals, additions and replacement applied to a number
  // (placeholders in the rule are taken as they stand). A result longer
  // than kMaxNumberLength is not made: the number is returned as it came.
  std::string applyRuleSettings(const CTranslationRule& rule, std::string number) const;

  // `number` in number format `format` (codes of CTranslationRuleSet).
  std::string updateNumberFormat(std::string number, int format);

  // The number to dial for an outgoing call.
  std::string translateDialNumber(const std::string& number);

  // Removes each ";"-separated code in turn when the number begins with it.
  static std::string removeAccessCodes(std::string number, const std::string& codes);

  // Whole-text match; "?" is one character, "*" any run, letters match
  // regardless of case.
  static bool matchWildcard(const std::string& text, const std::string& pattern);

 private:
  struct Location {
    std::string countryCode;
    std::string cityCode;  // without its leading "0"
  };

  // The rule set as a translation reads it, for the location its
  // placeholders were filled with.
  struct PreparedRuleSet {
    Location filledWith;
    int internalNumberLength;
    int incomingNumberFormat;
    int outgoingNumberFormat;
    // The access codes of RemoveAccessCode_... by call direction and state.
    std::vector<std::string> incomingConnecting;
    std::vector<std::string> incomingConnected;
    std::vector<std::string> incomingConnectedID;
    std::vector<std::string> outgoingConnecting;
    std::vector<std::string> outgoingConnected;
    std::vector<std::string> outgoingConnectedID;
    std::vector<CPreparedTranslationRule> rules;
  };

  // What the rules of one translation see of its call.
  struct CallView;

  Location currentLocation() const;
  // The prepared rule set for `location`, made again when it is missing or
  // was filled for another location.
  const PreparedRuleSet& preparedFor(const Location& location);
  // `rule` with the placeholders filled in for `location`.
  CPreparedTranslationRule prepareRule(const CTranslationRule& rule, const Location& location);
  void translateCall(CCallStateInfo& call, const Location& location);
  bool translateSingleRule(CCallStateInfo& call, const CPreparedTranslationRule& rule, const CallView& view) const;
  std::string updateNumberFormat(std::string number, int format, const Location& location) const;

  LocationLookup m_location;
  CTranslationRuleSet m_ruleSet;
  std::optional<PreparedRuleSet> m_prepared;  // empty until a translation needs it
  // Scratch record for filling a rule's placeholders.
  CTranslationRule m_filledRule;
};
