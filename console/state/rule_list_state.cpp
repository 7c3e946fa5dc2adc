/*
 * Edits the line's rule set in place. Each command checks its row with Exists, then appends,
 * erases or swaps elements of TranslationRules and returns what the page needs to reselect.
 * Nothing is cached, so Rows and Size always reflect the set as it is now.
 */
#include "console/state/rule_list_state.h"

#include <algorithm>
#include <functional>

#include "service/records/translation_rule_set.h"

// Position is the 1-based index as text, so the third rule shows "3".
std::vector<RuleRow> RuleListState::Rows() const {
  std::vector<RuleRow> rows;
  for (std::size_t i = 0; i < m_ruleSet.TranslationRules.size(); ++i) {
    rows.push_back({std::to_string(i + 1), m_ruleSet.TranslationRules.at(i).RuleName.get()});
  }
  return rows;
}

std::size_t RuleListState::Size() const {
  return m_ruleSet.TranslationRules.size();
}

// Negative and past-the-end rows both fail.
bool RuleListState::Exists(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < Size();
}

CTranslationRule* RuleListState::RuleAt(int row) const {
  return Exists(row) ? &m_ruleSet.TranslationRules.at(static_cast<std::size_t>(row)) : nullptr;
}

CTranslationRule& RuleListState::AddRule(TextSet texts) {
  const std::size_t rows = Size();
  CTranslationRule& rule = *m_ruleSet.TranslationRules.newElement();
  // Named from the count before appending, so with two rules the new one is "Regel 3" or "Rule 3".
  rule.RuleName.set(Text(TextId::RuleDefaultName, texts) + std::to_string(rows + 1));
  // Eight flags are set; Internal and AffectMakeCallNumber keep the values the new element has.
  for (xmls::xBool* flag : {&rule.AffectCallerID, &rule.AffectCalledID, &rule.AffectConnectedID, &rule.Incoming,
                            &rule.Outgoing, &rule.Dialling, &rule.Connected, &rule.External}) {
    flag->set(true);
  }
  rule.ConditionCallerID.set("*");
  rule.ConditionCalledID.set("*");
  rule.ConditionConnectedID.set("*");
  return rule;
}

CTranslationRule* RuleListState::DuplicateRule(int row, TextSet texts) {
  CTranslationRule* source = RuleAt(row);
  if (source == nullptr) {
    return nullptr;
  }
  CTranslationRule& copy = *m_ruleSet.TranslationRules.newElement();
  copy.copyFrom(*source);
  copy.RuleName.set(copy.RuleName.get() + Text(TextId::RuleCopySuffix, texts));
  return &copy;
}

void RuleListState::DiscardLastRule() {
  if (Size() > 0) {
    m_ruleSet.TranslationRules.eraseAt(Size() - 1);
  }
}

bool RuleListState::DeleteRules(std::vector<int> rows) {
  // In descending order, each erase leaves the lower indices still to be erased where they were.
  // Duplicates are dropped so one row is not erased twice, which would take the rule that slid
  // into its place.
  std::sort(rows.begin(), rows.end(), std::greater<>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  bool deleted = false;
  for (int row : rows) {
    if (Exists(row)) {
      m_ruleSet.TranslationRules.eraseAt(static_cast<std::size_t>(row));
      deleted = true;
    }
  }
  return deleted;
}

std::optional<int> RuleListState::MoveUp(int row) {
  if (!Exists(row)) {
    return std::nullopt;
  }
  // The top rule stays and its own row is returned, so the selection does not move.
  if (row == 0) {
    return row;
  }
  m_ruleSet.TranslationRules.swapElements(static_cast<std::size_t>(row), static_cast<std::size_t>(row - 1));
  return row - 1;
}

std::optional<int> RuleListState::MoveDown(int row) {
  if (!Exists(row)) {
    return std::nullopt;
  }
  if (static_cast<std::size_t>(row) + 1 == Size()) {
    return row;
  }
  m_ruleSet.TranslationRules.swapElements(static_cast<std::size_t>(row), static_cast<std::size_t>(row + 1));
  return row + 1;
}
