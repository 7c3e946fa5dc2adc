#pragma once

#include <QDialog>

#include "console/state/rule_editor_state.h"

class RulePropertyGrid;
class CTranslationRule;

// "Regel bearbeiten": one rule in a property grid. OK writes every shown
// value into the rule; "Abbrechen" leaves it untouched. The rule must
// outlive the dialog.
class RuleEditorDialog : public QDialog {
  Q_OBJECT

 public:
  RuleEditorDialog(CTranslationRule& rule, QWidget* parent);

  RulePropertyGrid* Grid() const { return m_grid; }
  void accept() override;

 private:
  RuleEditorState m_state;
  RulePropertyGrid* m_grid;
};
