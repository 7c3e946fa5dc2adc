/*
 * Builds the shared OK/Cancel row: OK's own click runs the caller's callback, and Cancel reaches
 * QDialog::reject through the box's rejected signal.
 */
#include "provider_ui/windows/ok_cancel_buttons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include "provider_ui/windows/qt_text.h"

QDialogButtonBox* OkCancelButtons(QDialog* dialog, std::function<void()> onOk) {
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* ok = buttons->addButton(Tr(TextId::kOk), QDialogButtonBox::AcceptRole);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  buttons->addButton(Tr(TextId::kCancel), QDialogButtonBox::RejectRole)->setObjectName("cancelButton");
  // OK is wired to its click rather than to the box's accepted signal, so nothing here closes the
  // dialog on OK.
  QObject::connect(ok, &QPushButton::clicked, dialog, std::move(onOk));
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}
