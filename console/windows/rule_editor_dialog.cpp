#include "console/windows/rule_editor_dialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/windows/console_images.h"
#include "console/windows/rule_property_grid.h"

RuleEditorDialog::RuleEditorDialog(CTranslationRule& rule, QWidget* parent)
    : QDialog(parent), m_state(rule, CurrentTextSet()) {
  setWindowTitle(QStringLiteral("Regel bearbeiten"));
  setWindowIcon(ConsoleIcon());
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  m_grid = new RulePropertyGrid(m_state, this);
  layout->addWidget(m_grid, 1);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(640, 660);
}

void RuleEditorDialog::accept() {
  m_state.WriteBack();
  QDialog::accept();
}
