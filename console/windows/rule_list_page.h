#pragma once

#include <functional>
#include <vector>

#include "console/state/rule_list_state.h"
#include "console/windows/rule_set_page.h"
#include "console/windows/user_prompts.h"

class CTranslationRule;
class QPushButton;
class QTreeWidget;

// Page "Erweitert": the line's rules in order, with add, edit, delete,
// duplicate and moving up and down. Every change is made in the line's
// rule set at once.
class RuleListPage : public RuleSetPage {
  Q_OBJECT

 public:
  // Opens the rule editor on a rule and tells whether OK was pressed.
  using EditRule = std::function<bool(CTranslationRule& rule, QWidget* parent)>;

  RuleListPage(CTranslationRuleSet& ruleSet, QWidget* parent, UserPrompts prompts, EditRule edit = {});
  void Fill() override;

  QTreeWidget* List() const { return m_list; }
  void Add();
  void Edit();
  void Delete();
  void Duplicate();
  void MoveUp();
  void MoveDown();

 private:
  std::vector<int> SelectedRows() const;
  bool NeedSelection();
  void SelectRow(int row);
  // Buttons that act on the selection are enabled only with one.
  void UpdateButtons();
  // Opens the editor on the rule just appended: OK shows and selects it,
  // "Abbrechen" takes it out again.
  void EditAppendedRule(CTranslationRule& rule);

  UserPrompts m_prompts;
  EditRule m_edit;
  RuleListState m_state;
  QTreeWidget* m_list;
  std::vector<QPushButton*> m_selectionButtons;
};
