/*
 * Builds the connection test dialog: a number field and a Dial button that runs RunConnectionTest
 * on the stored line configuration and shows the result text in a message box. Close rejects the
 * dialog, while Dial leaves it open so that further numbers can be tried.
 */
#include "provider_ui/windows/connection_test_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "provider_ui/connection_test.h"
#include "provider_ui/windows/qt_text.h"

ConnectionTestDialog::ConnectionTestDialog(const LineConfiguration& config, QWidget* parent)
    : QDialog(parent), m_config(config) {
  setObjectName("connectionTestDialog");
  setWindowTitle(Tr(TextId::kTestCaption));
  auto* number = new QLineEdit(this);
  number->setObjectName("numberEdit");
  // The field stops accepting input at kMaxTestNumber characters.
  number->setMaxLength(static_cast<int>(kMaxTestNumber));
  number->setMinimumWidth(220);
  auto* form = new QFormLayout;
  form->addRow(Tr(TextId::kTestNumber), number);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* dial = buttons->addButton(Tr(TextId::kDial), QDialogButtonBox::ActionRole);
  dial->setObjectName("dialButton");
  dial->setDefault(true);
  buttons->addButton(Tr(TextId::kClose), QDialogButtonBox::RejectRole)->setObjectName("closeButton");
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(dial, &QPushButton::clicked, this, [this, number] {
    const ConnectionTestResult result = RunConnectionTest(m_config, FromQt(number->text()));
    // An empty result text shows nothing. A sent request, or a try with an empty number, shows an
    // information box; any other outcome shows a warning.
    if (result.text.empty()) return;
    if (result.sent || number->text().isEmpty()) {
      QMessageBox::information(this, Tr(TextId::kTestResultCaption), ToQt(result.text));
    } else {
      QMessageBox::warning(this, Tr(TextId::kTestResultCaption), ToQt(result.text));
    }
  });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}
