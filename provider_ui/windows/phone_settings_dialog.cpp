/*
 * Edits one line's settings through PhoneSettingsState. Each text field made by AddEdit, and each
 * combo and checkbox, writes user input into the state. ShowFields copies the state back into the
 * widgets under m_showing, so those writes do not echo, and Refresh shows or hides controls
 * according to the state's ModeLayout. m_working is a separate copy of the line that autodetect
 * and OK fill from the state. Only OK copies it into the caller's configuration, so Cancel leaves
 * that untouched.
 */
#include "provider_ui/windows/phone_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "provider/connection_mode.h"
#include "provider/line_configuration.h"
#include "provider_ui/device_application.h"
#include "provider_ui/serial_ports.h"
#include "provider_ui/windows/autodetect_wizard.h"
#include "provider_ui/windows/connection_test_dialog.h"
#include "provider_ui/windows/ok_cancel_buttons.h"
#include "provider_ui/windows/qt_text.h"

PhoneSettingsDialog::PhoneSettingsDialog(LineConfiguration& config, QWidget* parent)
    : QDialog(parent),
      m_config(config),
      m_working(std::make_unique<LineConfiguration>(config.getInternalLineID())),
      m_state(config, InstalledComPorts()) {
  // The working copy gets the same internal line ID and then every setting, so it starts identical
  // to the configured line.
  m_working->CopySettingsFrom(config);
  setObjectName("phoneSettingsDialog");
  setWindowTitle(Tr(TextId::kPhoneSettingsCaption));

  auto* line = new QGroupBox(Tr(TextId::kTapiLine), this);
  auto* lineGrid = new QGridLayout(line);
  lineGrid->addWidget(new QLabel(Tr(TextId::kPhoneName), line), 0, 0);
  lineGrid->addWidget(AddEdit(SettingsField::kName, "nameEdit"), 0, 1);
  lineGrid->addWidget(new QLabel(Tr(TextId::kPhoneNumber), line), 1, 0);
  lineGrid->addWidget(AddEdit(SettingsField::kNumber, "numberEdit"), 1, 1);

  auto* connection = new QGroupBox(Tr(TextId::kConnection), this);
  auto* grid = new QGridLayout(connection);
  m_mode = new QComboBox(connection);
  m_mode->setObjectName("modeCombo");
  // Each item carries its mode number as item data, which the handler and ShowFields look up.
  // Names are in the current language.
  for (const int mode : m_state.ModeChoices()) {
    m_mode->addItem(ToQt(ConnectionModeDisplayName(mode, CurrentLanguage())), mode);
  }
  // A mode change goes through ShowFields, not just Refresh, because the field length limits
  // depend on the mode and are reapplied there.
  connect(m_mode, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (m_showing || index < 0) return;
    m_state.SetMode(m_mode->itemData(index).toInt());
    ShowFields();
  });
  grid->addWidget(new QLabel(Tr(TextId::kConnectionMode), connection), 0, 0);
  grid->addWidget(m_mode, 0, 1, 1, 2);
  m_modeLabel = new QLabel(connection);
  grid->addWidget(m_modeLabel, 1, 0);
  grid->addWidget(AddEdit(SettingsField::kModeField, "modeEdit"), 1, 1, 1, 2);
  m_comPort = new QComboBox(connection);
  m_comPort->setObjectName("comPortCombo");
  // Each port is shown as COMn, with a suffix when the state marks it absent. Port 3, for example,
  // is listed as "COM3".
  for (const uint32_t port : m_state.ComPortChoices()) {
    const QString absent = m_state.ComPortAbsent(port) ? Tr(TextId::kComPortAbsent) : QString();
    m_comPort->addItem(QStringLiteral("COM%1").arg(port) + absent, port);
  }
  connect(m_comPort, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (m_showing) return;
    // No current item (index -1) clears the state's port.
    m_state.SetComPort(index < 0 ? std::nullopt : std::optional<uint32_t>(m_comPort->itemData(index).toUInt()));
  });
  grid->addWidget(m_comPort, 1, 1, 1, 2);  // in place of the mode field
  m_portLabel = new QLabel(Tr(TextId::kPort), connection);
  grid->addWidget(m_portLabel, 2, 0);
  QLineEdit* port = AddEdit(SettingsField::kPort, "portEdit");
  grid->addWidget(port, 2, 1, 1, 2);
  m_noSerialPort = new QLabel(Tr(TextId::kNoSerialPort), connection);
  m_noSerialPort->setObjectName("noSerialPortLabel");
  m_noSerialPort->setWordWrap(true);
  m_noSerialPort->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Row 8, spanning all three columns, puts the no-serial-port notice below the action buttons.
  grid->addWidget(m_noSerialPort, 8, 0, 1, 3);
  m_pinLabel = new QLabel(connection);
  grid->addWidget(m_pinLabel, 3, 0);
  QLineEdit* pin = AddEdit(SettingsField::kPin, "pinEdit");
  pin->setEchoMode(QLineEdit::Password);
  grid->addWidget(pin, 3, 1, 1, 2);
  // The parameter edit has no label of its own. Refresh shows the PIN label whenever either the
  // PIN or the parameter edit is visible.
  grid->addWidget(AddEdit(SettingsField::kParameter, "parameterEdit"), 4, 1, 1, 2);
  m_fallback = new QCheckBox(Tr(TextId::kCloudFallback), connection);
  m_fallback->setObjectName("fallbackCheck");
  // Refresh follows because the cloud ID edit's enabled state depends on the fallback.
  connect(m_fallback, &QCheckBox::toggled, this, [this](bool on) {
    if (m_showing) return;
    m_state.SetCloudFallback(on);
    Refresh();
  });
  grid->addWidget(m_fallback, 5, 0);
  m_cloudIdLabel = new QLabel(Tr(TextId::kCloudId), connection);
  auto* cloudRow = new QHBoxLayout;
  cloudRow->addWidget(m_cloudIdLabel);
  cloudRow->addWidget(AddEdit(SettingsField::kCloudId, "cloudIdEdit"));
  grid->addLayout(cloudRow, 5, 1, 1, 2);
  m_runAsUser = new QCheckBox(Tr(TextId::kRunInUserContext), connection);
  m_runAsUser->setObjectName("runAsUserCheck");
  // This choice changes no layout, so the state is updated without a Refresh.
  connect(m_runAsUser, &QCheckBox::toggled, this, [this](bool on) {
    if (!m_showing) m_state.SetRunAsUser(on);
  });
  grid->addWidget(m_runAsUser, 6, 1, 1, 2);
  m_autodetect = new QPushButton(Tr(TextId::kAutodetect), connection);
  m_autodetect->setObjectName("autodetectButton");
  m_test = new QPushButton(Tr(TextId::kTestConnection), connection);
  m_test->setObjectName("testButton");
  m_help = new QPushButton(Tr(TextId::kHelp), connection);
  m_help->setObjectName("helpButton");
  auto* actions = new QHBoxLayout;
  for (QPushButton* button : {m_autodetect, m_test, m_help}) {
    // These buttons do not take Enter, so Enter still reaches the box's default OK.
    button->setAutoDefault(false);
    actions->addWidget(button);
  }
  actions->addStretch();
  grid->addLayout(actions, 7, 0, 1, 3);
  connect(m_autodetect, &QPushButton::clicked, this, [this] { OnAutodetect(); });
  connect(m_test, &QPushButton::clicked, this, [this] { OnTest(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    // The help caption is the parameter label without its colon.
    QMessageBox::information(this, Tr(TextId::kParameter).remove(':'), Tr(TextId::kHelpText));
  });

  auto* numbers = new QGroupBox(Tr(TextId::kPhoneNumberSettings), this);
  auto* numbersRow = new QHBoxLayout(numbers);
  numbersRow->addWidget(new QLabel(Tr(TextId::kPrefix), numbers));
  numbersRow->addWidget(AddEdit(SettingsField::kInPrefix, "inPrefixEdit"));
  numbersRow->addWidget(new QLabel(QStringLiteral("/"), numbers));
  numbersRow->addWidget(AddEdit(SettingsField::kOutPrefix, "outPrefixEdit"));

  QDialogButtonBox* buttons = OkCancelButtons(this, [this] { OnOk(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(line);
  layout->addWidget(connection);
  layout->addWidget(numbers);
  layout->addWidget(buttons);
  setMinimumWidth(460);
  // Fills the widgets from the state once the layout exists.
  ShowFields();
}

// Creates and registers the edit for one field. textEdited fires only on user typing, not on
// setText, so ShowFields' fills never write back into the state. A second call for the same field
// replaces the map entry.
QLineEdit* PhoneSettingsDialog::AddEdit(SettingsField field, const char* name) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(name);
  connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) { m_state.Set(field, FromQt(text)); });
  m_edits[field] = edit;
  return edit;
}

void PhoneSettingsDialog::ShowFields() {
  m_showing = true;
  for (auto& [field, edit] : m_edits) {
    // The length limit is set before the text, so a value longer than the current mode allows is
    // cut by QLineEdit when shown.
    edit->setMaxLength(static_cast<int>(PhoneSettingsState::MaxLength(field, m_state.mode())));
    edit->setText(ToQt(m_state.Get(field)));
  }
  // A mode the box does not list (BluetoothHFP) shows no selection.
  m_mode->setCurrentIndex(m_mode->findData(m_state.mode()));
  // findData gives -1 for a port not in the list, and no port also gives -1; either way the combo
  // shows no selection.
  m_comPort->setCurrentIndex(m_state.comPort() ? m_comPort->findData(*m_state.comPort()) : -1);
  m_fallback->setChecked(m_state.cloudFallback());
  m_runAsUser->setChecked(m_state.runAsUser());
  m_showing = false;
  // Refresh runs after m_showing is cleared and applies the layout for the state just shown.
  Refresh();
}

void PhoneSettingsDialog::Refresh() {
  const ModeLayout layout = m_state.Layout();
  m_modeLabel->setText(Tr(layout.modeFieldLabel));
  // The mode label is shared by the mode field and the COM port combo, which sit in the same grid
  // cell.
  m_modeLabel->setVisible(layout.modeFieldVisible || layout.comPortVisible);
  m_edits[SettingsField::kModeField]->setVisible(layout.modeFieldVisible);
  m_edits[SettingsField::kModeField]->setReadOnly(m_state.mode() == kConnectionModeBluetoothHFP);
  m_comPort->setVisible(layout.comPortVisible);
  m_pinLabel->setText(Tr(layout.pinLabel));
  m_pinLabel->setVisible(layout.pinVisible || layout.parameterVisible);
  m_edits[SettingsField::kPin]->setVisible(layout.pinVisible);
  m_edits[SettingsField::kParameter]->setVisible(layout.parameterVisible);
  m_runAsUser->setVisible(layout.runAsUserVisible);
  m_help->setVisible(layout.helpVisible);
  m_autodetect->setVisible(layout.autodetectVisible);
  m_test->setVisible(layout.testVisible);
  m_fallback->setVisible(layout.fallbackVisible);
  m_cloudIdLabel->setVisible(layout.fallbackVisible);
  m_portLabel->setVisible(layout.portVisible);
  m_edits[SettingsField::kPort]->setVisible(layout.portVisible);
  m_noSerialPort->setVisible(layout.noSerialPortVisible);
  m_edits[SettingsField::kCloudId]->setVisible(layout.fallbackVisible);
  // The cloud ID edit is shown with the fallback checkbox, but whether it can be edited is a
  // separate decision of the state.
  m_edits[SettingsField::kCloudId]->setEnabled(m_state.CloudIdEnabled());
}

void PhoneSettingsDialog::ShowProblem(const SettingsProblem& problem) {
  QMessageBox::information(this, Tr(TextId::kConnectionSettings), Tr(problem.message));
  // The COM port has no line edit, so its problem focuses the combo. For other fields, operator[]
  // yields nullptr when no edit is registered, and then no widget is focused.
  QWidget* focus = problem.focus == SettingsField::kComPort ? static_cast<QWidget*>(m_comPort) : m_edits[problem.focus];
  if (auto* edit = qobject_cast<QLineEdit*>(focus)) edit->selectAll();
  if (focus != nullptr) focus->setFocus();
}

// A failed validation keeps the dialog open with the configuration unchanged. Otherwise the state
// goes into m_working and from there into the caller's configuration.
void PhoneSettingsDialog::OnOk() {
  if (const auto problem = m_state.Validate()) {
    ShowProblem(*problem);
    return;
  }
  m_state.ApplyTo(m_working.get());
  m_config.CopySettingsFrom(*m_working);
  accept();
}

void PhoneSettingsDialog::OnAutodetect() {
  AutodetectWizard wizard(this);
  if (wizard.exec() != QDialog::Accepted || !wizard.device()) return;
  // What was typed so far (the port above all) stays unless the device brings its own.
  m_state.ApplyTo(m_working.get());
  ApplyDeviceToLine(*wizard.device(), CurrentLanguage(), m_working.get());
  // The state is reloaded from the merged line so the widgets show what the device brought.
  m_state.Load(*m_working);
  ShowFields();
}

// The test runs on a throwaway copy that includes the current unsaved edits, so neither m_working
// nor the configuration changes.
void PhoneSettingsDialog::OnTest() {
  if (const auto problem = m_state.Validate()) {
    ShowProblem(*problem);
    return;
  }
  LineConfiguration copy(m_working->getInternalLineID());
  copy.CopySettingsFrom(*m_working);
  m_state.ApplyTo(&copy);
  ConnectionTestDialog(copy, this).exec();
}
