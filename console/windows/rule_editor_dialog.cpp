/*
 * Holds the edits in a RuleEditorState built from the rule and the current text set, and the grid
 * edits that state. accept calls WriteBack before closing, which is the only path here that writes
 * into the rule.
 */
#include "console/windows/rule_editor_dialog.h"

#include <QVBoxLayout>

#include "console/windows/console_images.h"
#include "console/windows/dialog_buttons.h"
#include "console/windows/rule_property_grid.h"
#include "console/windows/window_text.h"

RuleEditorDialog::RuleEditorDialog(CTranslationRule& rule, QWidget* parent)
    : QDialog(parent), m_state(rule, CurrentTextSet()) {
  setWindowTitle(WindowText(TextId::RuleEditorTitle));
  setWindowIcon(ConsoleIcon());
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  m_grid = new RulePropertyGrid(m_state, this);
  layout->addWidget(m_grid, 1);
  AddDialogButtons(*this, *layout, false);
  resize(640, 660);
}

void RuleEditorDialog::accept() {
  m_state.WriteBack();
  QDialog::accept();
}
