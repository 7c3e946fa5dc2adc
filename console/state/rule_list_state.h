#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "console/state/text_set.h"

class CTranslationRule;
class CTranslationRuleSet;

// One row of the rule list: 1-based position and the rule's name.
struct RuleRow {
  std::string position;
  std::string name;
};

// The rule list of the page "Erweitert" without its widgets. Every change is
// made at once in the line's rule set, which must outlive this object.
// Rows are addressed by index; a command given a row that does not exist
// changes nothing and says so (the page then shows its no-selection
// message). With several rows selected, the commands other than delete
// act on the first of them.
class RuleListState {
 public:
  explicit RuleListState(CTranslationRuleSet& ruleSet) : m_ruleSet(ruleSet) {}

  std::vector<RuleRow> Rows() const;
  std::size_t Size() const;

  // The rule a row shows, or nullptr.
  CTranslationRule* RuleAt(int row) const;

  // Appends a new rule with the defaults of a fresh rule ("Regel n", the
  // apply, direction, phase and external flags set, conditions "*") and
  // returns it for editing; Discard takes it out again.
  CTranslationRule& AddRule(TextSet texts);
  // Appends a copy of `row`'s rule named with the copy suffix; nullptr when
  // there is no such row.
  CTranslationRule* DuplicateRule(int row, TextSet texts);
  // Takes the last rule out and deletes it (an added or duplicated rule the
  // editor cancelled).
  void DiscardLastRule();
  // Deletes the rules of all `rows`; false when none of them exists.
  bool DeleteRules(std::vector<int> rows);
  // Moves `row`'s rule one place up or down; the new row of the moved rule,
  // or nothing when there is no such row. At the ends the rule stays.
  std::optional<int> MoveUp(int row);
  std::optional<int> MoveDown(int row);

 private:
  bool Exists(int row) const;

  CTranslationRuleSet& m_ruleSet;
};
