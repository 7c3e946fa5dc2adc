#include "provider_ui/windows/pin_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include "common/trace_log.h"
#include "provider_ui/pin_hash.h"
#include "provider_ui/windows/ok_cancel_buttons.h"
#include "provider_ui/windows/qt_text.h"

PinDialog::PinDialog(const DiscoveredDevice& device, QWidget* parent) : QDialog(parent), m_device(device) {
  setObjectName("pinDialog");
  setWindowTitle(Tr(TextId::kPinCaption));
  // A four-digit PIN is found from its hash in no time: the hash stays out of the trace.
  TraceStream(INFO) << "CheckPasswordDlgProc(): WM_INITDIALOG" << std::endl;
  m_pin = new QLineEdit(this);
  m_pin->setObjectName("pinEdit");
  m_pin->setEchoMode(QLineEdit::Password);
  m_pin->setMaxLength(static_cast<int>(kMaxTypedPin));
  m_pin->setMinimumWidth(200);
  auto* form = new QFormLayout;
  form->addRow(Tr(TextId::kPin), m_pin);
  QDialogButtonBox* buttons = OkCancelButtons(this, [this] { OnOk(); });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void PinDialog::OnOk() {
  const std::string typed = FromQt(m_pin->text());
  if (!PinMatches(typed, m_device.pinHash)) {
    QMessageBox::information(this, Tr(TextId::kInformation), Tr(TextId::kWrongPin));
    // The next try starts from an empty field, not after the wrong PIN.
    m_pin->clear();
    m_pin->setFocus();
    return;
  }
  m_device.pin = typed.substr(0, kMaxTypedPin);
  accept();
}
