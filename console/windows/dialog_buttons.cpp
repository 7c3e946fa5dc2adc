/*
 * Builds the button row shared by the console's dialogs and wires OK and cancel to the dialog's
 * accept and reject.
 */
#include "console/windows/dialog_buttons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include "console/windows/window_text.h"

QPushButton* AddDialogButtons(QDialog& dialog, QBoxLayout& layout, bool withApply) {
  auto* buttons = new QDialogButtonBox(&dialog);
  buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(WindowText(TextId::LabelCancel), QDialogButtonBox::RejectRole);
  QPushButton* apply =
      withApply ? buttons->addButton(WindowText(TextId::LabelApply), QDialogButtonBox::ApplyRole) : nullptr;
  layout.addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  return apply;
}
