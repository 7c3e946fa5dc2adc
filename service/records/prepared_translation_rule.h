#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "service/records/translation_rule.h"

// A number condition of a rule: holds when the pattern is empty or matches
// the whole number (CNumberTranslator::matchWildcard), inverted on demand.
struct CNumberCondition {
  std::string pattern;
  bool inverse = false;

  bool holds(const std::string& number) const;
};

// One translation rule read into plain values once, when the rule set or the
// location changes: a translation then reads no member text, splits no list
// and allocates only for the numbers it rewrites. The values are taken from
// the rule as it stands (placeholders filled or not, as the caller chose).
struct CPreparedTranslationRule {
  // The length limit that stands for "no limit".
  static constexpr std::size_t kNoMaxLength = 999;

  // `name` is the name the trace shows for the rule.
  CPreparedTranslationRule(const CTranslationRule& rule, std::string name);

  // Whether a number's length is within FixMinLength and FixMaxLength.
  bool lengthInRange(const std::string& number) const;

  std::string name;
  bool affectCallerID;
  bool affectCalledID;
  bool affectConnectedID;
  bool affectMakeCallNumber;
  bool incoming;
  bool outgoing;
  bool dialling;
  bool connected;
  bool external;
  bool internal;
  int fixMinLength;
  std::size_t maxLength;  // kNoMaxLength when FixMaxLength is 0 or less
  CNumberCondition callerCondition;
  CNumberCondition calledCondition;  // also for the number to dial
  CNumberCondition connectedCondition;
  std::vector<std::string> startRemoveCodes;  // the ";"-separated prefixes, empty ones left out
  int startRemoveCount;
  std::string startRemoveUntil;
  std::string startAdd;
  bool startAddOnlyIfCharRemoved;
  std::vector<std::string> endRemoveSuffixes;  // the ";"-separated suffixes, empty ones left out
  int endRemoveCount;
  std::string endRemoveFrom;
  std::string endAdd;
  bool endAddOnlyIfCharRemoved;
  std::string searchFor;
  std::string replayWith;
  std::vector<std::string> ignoredCalledIDs;  // trimmed, empty ones left out
  bool stopAfterThisRule;
};

// The non-empty pieces of a `separator`-separated list in order, each
// trimmed of white space when `trimmed`.
std::vector<std::string> SplitRuleList(const std::string& list, char separator, bool trimmed);
