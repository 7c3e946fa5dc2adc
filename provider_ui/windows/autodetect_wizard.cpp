/*
 * Builds the autodetect wizard's window around WizardState. Buttons and list signals pass input to
 * the state and get back a WizardAction, which Act carries out; Refresh then copies the state's
 * page, enabled flags, texts and visibilities onto the widgets. The pages sit in a QStackedWidget
 * whose order must match PageIndex. The search label, progress bar, no-device label and device
 * list sit below the stack and are shared by the WiFi and Bluetooth searches. DiscoverySession
 * runs each search and calls back on the window thread with devices, progress steps and its end,
 * and choosing a device leads through InstallSelectedDevice to the PIN dialog.
 */
#include "provider_ui/windows/autodetect_wizard.h"

#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/trace_log.h"
#include "provider/connection_mode.h"
#include "provider/line_configuration.h"
#include "provider_ui/device_application.h"
#include "provider_ui/host_lookup.h"
#include "provider_ui/serial_ports.h"
#include "provider_ui/windows/connection_test_dialog.h"
#include "provider_ui/windows/mode_icons.h"
#include "provider_ui/windows/pin_dialog.h"
#include "provider_ui/windows/qt_text.h"

namespace {

// The side in pixels of the mode pictures on the welcome, search and cloud pages; ModePicture fits
// each picture into this square, keeping its aspect ratio.
constexpr int kPictureSize = 64;

// Gives a page's position in m_pages. The numbers must follow the order of the addWidget calls in
// the constructor (welcome, WiFi, Bluetooth, Cloud, result); a value outside the enum falls back
// to the welcome page.
int PageIndex(WizardPage page) {
  switch (page) {
    case WizardPage::kWelcome:
      return 0;
    case WizardPage::kWifi:
      return 1;
    case WizardPage::kBluetooth:
      return 2;
    case WizardPage::kCloud:
      return 3;
    case WizardPage::kResult:
      return 4;
  }
  return 0;
}

QLabel* WrappedLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

QLabel* Picture(int mode, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(ModePicture(mode, kPictureSize));
  return label;
}

}  // namespace

AutodetectWizard::AutodetectWizard(QWidget* parent)
    : QDialog(parent),
      m_session(
          this,
          [this](const DiscoveredDevice& device) {
            // A device the state refuses adds no row. Each item keeps its index in the list as
            // user data, e.g. 0 for the first device and 1 for the second.
            if (!m_state.AddFoundDevice(device)) return;
            auto* item = new QListWidgetItem(ModeIcon(m_state.kind()), ToQt(DeviceRowText(device)), m_list);
            item->setData(Qt::UserRole, m_list->count() - 1);
            Refresh();
          },
          [this](int step) { m_progress->setValue(step); },
          [this] {
            // The flag is true only for a Bluetooth search when no serial port is installed, so
            // every WiFi search passes false.
            m_state.SearchEnded(m_state.kind() == kDeviceKindBluetooth && InstalledComPorts().empty());
            Refresh();
          }) {
  setObjectName("autodetectWizard");
  setWindowTitle(Tr(TextId::kInstallNewDevice));
  // The dialog's 11-point font is inherited by every child that sets no font of its own.
  QFont textFont = font();
  textFont.setPointSize(11);
  setFont(textFont);

  m_pages = new QStackedWidget(this);
  m_pages->addWidget(MakeWelcomePage());
  m_pages->addWidget(MakeSearchPage(kDeviceKindWifi));
  m_pages->addWidget(MakeSearchPage(kDeviceKindBluetooth));
  m_pages->addWidget(MakeCloudPage());
  // The result page holds only a hint, because the device list shown with it lives outside the
  // stack.
  auto* result = new QWidget(this);
  m_resultHint = WrappedLabel(Tr(TextId::kResultHint), result);
  auto* resultLayout = new QVBoxLayout(result);
  resultLayout->addWidget(m_resultHint);
  resultLayout->addStretch();
  m_pages->addWidget(result);

  // These shared controls are created hidden or shown by Refresh alone, according to the state.
  m_searching = new QLabel(this);
  m_searching->setObjectName("searchingLabel");
  m_noDevice = new QLabel(Tr(TextId::kNoDevice), this);
  m_noDevice->setObjectName("noDeviceLabel");
  m_noDevice->setWordWrap(true);
  m_noDevice->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_progress = new QProgressBar(this);
  m_progress->setObjectName("progressBar");
  m_progress->setTextVisible(false);
  m_listLabel = new QLabel(Tr(TextId::kDetectedDevices), this);
  m_list = new QListWidget(this);
  m_list->setObjectName("deviceList");
  m_list->setMinimumHeight(90);
  // Moving the selection only tells the state which row has focus, while activating a row (a
  // double click or Enter) asks the state what to do with it.
  connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
    m_state.FocusRow(row);
    Refresh();
  });
  connect(m_list, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { Act(m_state.ActivateRow(m_list->row(item))); });

  m_back = new QPushButton(Tr(TextId::kBack), this);
  m_back->setObjectName("backButton");
  m_next = new QPushButton(this);
  m_next->setObjectName("nextButton");
  m_manual = new QPushButton(Tr(TextId::kAddManually), this);
  m_manual->setObjectName("addManuallyButton");
  m_cancel = new QPushButton(Tr(TextId::kCancel), this);
  m_cancel->setObjectName("cancelButton");
  // Auto-default is off, so Enter does not press whichever button has focus; Refresh makes Next
  // the default only on the result page when a row can be selected.
  for (QPushButton* button : {m_back, m_next, m_manual, m_cancel}) {
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
    button->setAutoDefault(false);
  }
  connect(m_back, &QPushButton::clicked, this, [this] { Act(m_state.Back()); });
  connect(m_next, &QPushButton::clicked, this, [this] { Act(m_state.Next()); });
  connect(m_manual, &QPushButton::clicked, this, [this] { Act(m_state.AddManually()); });
  // Cancel goes through the overridden reject, the same path Escape takes, so the state decides
  // how to close and a running search is shut down.
  connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_manual);
  buttons->addStretch();
  buttons->addWidget(m_back);
  buttons->addWidget(m_next);
  buttons->addWidget(m_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_pages);
  layout->addWidget(m_searching);
  layout->addWidget(m_progress);
  layout->addWidget(m_noDevice);
  layout->addWidget(m_listLabel);
  layout->addWidget(m_list);
  layout->addLayout(buttons);
  setMinimumWidth(520);
  // This first Refresh sets the first page and the button states before the window is shown. It
  // needs both start buttons and the cloud test button to exist already.
  Refresh();
}

QWidget* AutodetectWizard::MakeWelcomePage() {
  auto* page = new QWidget(this);
  auto* options = new QHBoxLayout;
  struct Option {
    int kind;
    int mode;
    TextId text;
    const char* name;
  };
  // Each option pairs a WizardState kind with the connection mode whose picture it shows.
  const Option kOptions[] = {
      {kDeviceKindWifi, kConnectionModeWiFi, TextId::kWizardWifi, "wifiOption"},
      {kDeviceKindBluetooth, kConnectionModeBluetooth, TextId::kModeBluetooth, "bluetoothOption"},
      {kDeviceKindCloud, kConnectionModeCloud, TextId::kModeCloud, "cloudOption"},
  };
  for (const Option& option : kOptions) {
    auto* button = new QToolButton(page);
    button->setObjectName(option.name);
    button->setIcon(QIcon(ModePicture(option.mode, kPictureSize)));
    button->setIconSize(QSize(kPictureSize, kPictureSize));
    button->setText(Tr(option.text));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The chosen kind shows pressed, so the page starts with a choice and
    // Next (or Enter) goes on with it.
    button->setCheckable(true);
    // The kind is stored on the button so that Refresh can check the button of m_state.kind() and
    // uncheck the others.
    button->setProperty("kind", option.kind);
    m_options.push_back(button);
    button->setMinimumWidth(120);
    const int kind = option.kind;
    connect(button, &QToolButton::clicked, this, [this, kind] { Act(m_state.ChooseKind(kind)); });
    options->addWidget(button);
  }
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(WrappedLabel(Tr(TextId::kSelectConnection), page));
  layout->addLayout(options);
  layout->addStretch();
  return page;
}

// Builds the WiFi page for kDeviceKindWifi and the Bluetooth page for any other kind. Both start
// buttons share one handler, because the state already holds the chosen kind.
QWidget* AutodetectWizard::MakeSearchPage(int kind) {
  auto* page = new QWidget(this);
  const bool wifi = kind == kDeviceKindWifi;
  auto* texts = new QVBoxLayout;
  texts->addWidget(WrappedLabel(Tr(wifi ? TextId::kWifiNetworkHint : TextId::kBluetoothProfile), page));
  texts->addWidget(WrappedLabel(Tr(wifi ? TextId::kWifiOpenAppHint : TextId::kBluetoothPairedHint), page));
  auto* start = new QPushButton(Tr(TextId::kStartDiscovery), page);
  start->setObjectName(wifi ? "startWifiButton" : "startBluetoothButton");
  start->setAutoDefault(false);
  connect(start, &QPushButton::clicked, this, [this] { Act(m_state.StartDiscovery()); });
  texts->addWidget(start, 0, Qt::AlignLeft);
  (wifi ? m_startWifi : m_startBluetooth) = start;
  auto* layout = new QHBoxLayout(page);
  layout->addWidget(Picture(wifi ? kConnectionModeWiFi : kConnectionModeBluetooth, page), 0, Qt::AlignTop);
  layout->addLayout(texts, 1);
  return page;
}

QWidget* AutodetectWizard::MakeCloudPage() {
  auto* page = new QWidget(this);
  m_cloudId = new QLineEdit(page);
  m_cloudId->setObjectName("cloudIdEdit");
  m_cloudId->setMaxLength(static_cast<int>(WizardState::kMaxCloudId));
  m_cloudPin = new QLineEdit(page);
  m_cloudPin->setObjectName("cloudPinEdit");
  m_cloudPin->setEchoMode(QLineEdit::Password);
  for (QLineEdit* edit : {m_cloudId, m_cloudPin}) {
    QFont bold = edit->font();
    bold.setBold(true);
    bold.setPointSize(12);
    edit->setFont(bold);
  }
  // Every keystroke is copied to the state at once, so Next and the test button follow the text as
  // it is typed.
  connect(m_cloudId, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_state.SetCloudId(FromQt(text));
    Refresh();
  });
  connect(m_cloudPin, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_state.SetCloudPin(FromQt(text));
    Refresh();
  });
  m_cloudTest = new QPushButton(Tr(TextId::kWizardConnectionTest), page);
  m_cloudTest->setObjectName("cloudTestButton");
  m_cloudTest->setAutoDefault(false);
  connect(m_cloudTest, &QPushButton::clicked, this, [this] {
    // The test builds a temporary Cloud line configuration from the typed ID and PIN. It lives
    // until exec returns, which ConnectionTestDialog needs because it keeps only a reference.
    LineConfiguration config(0);
    config.setConnectionMode(kConnectionModeCloud);
    PushConnectionSettings push = config.getPushSettings();
    push.UserID = m_state.cloudId();
    config.setPushSettings(push);
    config.setUserPIN(m_state.cloudPin());
    ConnectionTestDialog(config, this).exec();
  });
  auto* form = new QFormLayout;
  form->addRow(Tr(TextId::kCloudId), m_cloudId);
  form->addRow(Tr(TextId::kPin), m_cloudPin);
  // The empty label places the test button under the two edits.
  form->addRow(QString(), m_cloudTest);
  auto* layout = new QHBoxLayout(page);
  layout->addWidget(Picture(kConnectionModeCloud, page), 0, Qt::AlignTop);
  layout->addLayout(form, 1);
  return page;
}

// Carries out what the state asked for, then updates the window.
void AutodetectWizard::Act(WizardAction action) {
  switch (action) {
    case WizardAction::kNone:
      break;
    case WizardAction::kStartSearch:
      m_list->clear();
      // A WiFi search gets the range 0 to kWifiSteps (99) so that each step moves the bar. A
      // Bluetooth search gets 0 to 0, which Qt shows as a busy bar because the search has no fixed
      // length.
      m_progress->setRange(0, m_state.kind() == kDeviceKindWifi ? DiscoverySession::kWifiSteps : 0);
      m_progress->setValue(0);
      m_session.Start(m_state.kind());
      break;
    case WizardAction::kStopSearch:
      m_session.Shutdown();
      break;
    // These cases return at once: the PIN flow does its own Act and Refresh, and a closed dialog
    // needs neither.
    case WizardAction::kInstallSelected:
      InstallSelectedDevice();
      return;
    case WizardAction::kFinish:
      m_session.Shutdown();
      accept();
      return;
    case WizardAction::kCancel:
      m_session.Shutdown();
      QDialog::reject();
      return;
  }
  // On pages without devices, or when no search runs and the state holds no rows, the list is
  // emptied so that no stale rows stay on view.
  if (m_state.page() == WizardPage::kWelcome || m_state.page() == WizardPage::kCloud ||
      (m_state.rows().empty() && !m_state.searching())) {
    m_list->clear();
  }
  Refresh();
}

void AutodetectWizard::InstallSelectedDevice() {
  // The search is stopped before the PIN dialog opens, so no device arrives while it is open. With
  // no selected device nothing more happens.
  m_session.Shutdown();
  std::optional<DiscoveredDevice> device = m_state.SelectedDevice();
  if (!device) return;
  // The device's host goes through UseReachableHostname, with NSLookupHostname as the lookup,
  // before the PIN is checked.
  UseReachableHostname(&*device, NSLookupHostname);
  PinDialog pin(*device, this);
  // An accepted PIN hands pin.device(), not the local copy, back to the state.
  if (pin.exec() == QDialog::Accepted) {
    Act(m_state.PinChecked(pin.device()));
  } else {
    // A refused or cancelled PIN clears the state's choice and the list selection, so the same row
    // can be chosen again.
    m_state.PinChecked(std::nullopt);
    m_list->clearSelection();
    m_list->setCurrentRow(-1);
    Refresh();
  }
}

void AutodetectWizard::reject() {
  // Only the action the state returns decides whether the dialog closes; kCancel shuts the search
  // down before QDialog::reject.
  Act(m_state.Cancel());
}

// Copies the whole state onto the widgets in one pass after each change, so no widget keeps its
// own view of the state. Texts are looked up again on every call.
void AutodetectWizard::Refresh() {
  m_pages->setCurrentIndex(PageIndex(m_state.page()));
  m_back->setEnabled(m_state.BackEnabled());
  m_next->setEnabled(m_state.NextEnabled());
  m_next->setText(Tr(m_state.NextText()));
  m_next->setDefault(m_state.page() == WizardPage::kResult && m_state.SelectEnabled());
  m_manual->setVisible(m_state.AddManuallyVisible());
  m_cancel->setEnabled(m_state.CancelEnabled());
  m_startWifi->setEnabled(m_state.StartEnabled());
  m_startBluetooth->setEnabled(m_state.StartEnabled());
  m_cloudTest->setEnabled(m_state.CloudTestEnabled());
  m_searching->setVisible(m_state.SearchControlsVisible());
  // The searching text is built by the state for the language current now.
  m_searching->setText(ToQt(m_state.SearchingText(CurrentLanguage())));
  m_progress->setVisible(m_state.SearchControlsVisible());
  m_noDevice->setVisible(m_state.NoDeviceVisible());
  m_noDevice->setText(Tr(m_state.NoDeviceText()));
  // Exactly the option whose kind equals the state's kind shows pressed.
  for (QToolButton* option : m_options) option->setChecked(option->property("kind").toInt() == m_state.kind());
  m_listLabel->setVisible(m_state.ListVisible());
  m_list->setVisible(m_state.ListVisible());
}
