/*
 * Runs the frameless phone bar and its debug area, and owns the HandsFreeBridge, which gets this
 * window as its view. Refresh copies bridge, backend and settings values into m_state and applies
 * the colours and texts m_state derives from them. Three timers drive visibility: a 100 ms timer
 * samples the mouse and application activity into m_state, a 5 ms timer steps the opacity and
 * hides the window when a fade ends, and a single-shot timer hides it after calls. Initialise must
 * follow construction, because it loads the backend, connects the events, places the window and
 * starts the timers and the bridge. The destructor saves the placement and stops the bridge before
 * unloading the backend.
 */
#include "bridge/window/main_window.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <QWindow>

#include "bridge/bluetooth/bluetooth_errors.h"
#include "bridge/core/bridge_call_state.h"
#include "bridge/window/adapter_list.h"
#include "bridge/window/battery_picture.h"
#include "bridge/window/device_list_dialog.h"

namespace {

// This is how long a device search runs, passed to Discovery.
constexpr int kSearchSeconds = 15;

// The window placement is the user's own: it lives in the user's
// configuration folder, not in the machine-wide settings.
QSettings PlacementStore() { return QSettings(QStringLiteral("Zentavrix"), QStringLiteral("Hollisand")); }

}  // namespace

MainWindow::MainWindow(IBluetoothBackend* backend, BridgeSettings* settings)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), m_backend(backend), m_settings(settings) {
  setWindowTitle(QStringLiteral("Hollisand"));
  m_bridge = std::make_unique<HandsFreeBridge>(backend, settings, this);

  m_number = new QLineEdit(this);
  m_number->setPlaceholderText(QStringLiteral("Rufnummer eingeben"));
  QPalette palette = m_number->palette();
  palette.setColor(QPalette::PlaceholderText, QColor(120, 120, 120));
  m_number->setPalette(palette);
  m_statusBar = new QFrame(this);
  m_statusBar->setFixedHeight(3);
  m_statusBar->setAutoFillBackground(true);
  m_dial = new QPushButton(QStringLiteral("Wählen"), this);
  m_reject = new QPushButton(QStringLiteral("Abweisen"), this);
  m_status = new QLabel(this);
  m_name = new QLabel(this);
  m_battery = new QToolButton(this);
  m_battery->setAutoRaise(true);
  m_connection = new QPushButton(QStringLiteral("Con"), this);
  m_search = new QPushButton(QStringLiteral("+"), this);
  m_menu = new QPushButton(QStringLiteral("="), this);
  m_hide = new QPushButton(QStringLiteral("_"), this);
  for (QPushButton* small : {m_search, m_menu, m_hide}) small->setFixedWidth(28);
  m_audioMode = new QCheckBox(this);
  m_audioMode->setToolTip(QStringLiteral("Audio Modus PC / Handy"));
  m_log = new QListWidget(this);
  m_log->setFixedHeight(0);  // shown in the extended layout only

  auto* top = new QGridLayout;
  top->addWidget(m_number, 0, 0, 1, 3);
  top->addWidget(m_dial, 0, 3);
  top->addWidget(m_reject, 0, 4);
  top->addWidget(m_statusBar, 1, 0, 1, 5);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(m_battery);
  nameRow->addWidget(m_name, 1);
  nameRow->addWidget(m_audioMode);
  nameRow->addWidget(m_connection);
  nameRow->addWidget(m_search);
  nameRow->addWidget(m_menu);
  nameRow->addWidget(m_hide);
  top->addLayout(nameRow, 2, 0, 1, 5);
  top->addWidget(m_status, 3, 0, 1, 5);

  m_debugArea = BuildDebugArea();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addLayout(top);
  layout->addWidget(m_debugArea);

  // The popup's callbacks cover connecting (clearing the manual disconnect, then queueing the
  // connect action for the next drain), refreshing, toggling the layout and quitting. A last
  // callback mirrors whether the popup is shown into m_state and keeps the menu button looking
  // pressed while it is open.
  m_popup = new SettingsPopup(
      settings,
      {[this] {
         m_bridge->SetManualDisconnect(false);
         m_bridge->Push(kBTActionConnectDevice);
       },
       [this] { Refresh(); }, [this] { SetExtendedLayout(!m_extended); }, [this] { Quit(); },
       [this](bool shown) {
         m_state.popupOpen = shown;
         m_menu->setDown(shown);
       }},
      this);

  // The bridge decides from its call state whether this dials the typed number, answers or hangs
  // up.
  connect(m_dial, &QPushButton::clicked, this, [this] { m_bridge->DialButton(m_number->text().toStdString()); });
  connect(m_reject, &QPushButton::clicked, this, [this] { m_bridge->Reject(); });
  connect(m_connection, &QPushButton::clicked, this, &MainWindow::OnConnectionButton);
  connect(m_search, &QPushButton::clicked, this, &MainWindow::SearchDevices);
  connect(m_menu, &QPushButton::clicked, this, [this] { ShowSettingsPopup(m_menu->mapToGlobal(m_menu->rect().bottomLeft())); });
  connect(m_hide, &QPushButton::clicked, this, &MainWindow::HideButton);
  // The stored mode changes first, so the Refresh that follows shows the new state.
  connect(m_audioMode, &QCheckBox::clicked, this, [this](bool on) {
    m_bridge->SetAudioMode(on);
    Refresh();
  });

  m_targetTimer.setInterval(100);
  connect(&m_targetTimer, &QTimer::timeout, this, [this] {
    m_state.mouseOver = underMouse();
    m_state.applicationActive = QApplication::activeWindow() != nullptr;
    m_state.UpdateTarget();
  });
  m_stepTimer.setInterval(5);
  connect(&m_stepTimer, &QTimer::timeout, this, [this] {
    const int before = m_state.opacity;
    if (m_state.StepOpacity()) hide();
    // The opacity is applied only when the step changed it; Alpha() divided by 255 gives the 0 to
    // 1 value Qt expects.
    if (m_state.opacity != before) setWindowOpacity(m_state.Alpha() / 255.0);
  });
  m_hideTimer.setSingleShot(true);
  connect(&m_hideTimer, &QTimer::timeout, this, [this] {
    m_state.mouseOver = underMouse();
    // The user is at the window: try again once the mouse has left it.
    if (m_state.HideTimerFired() == WindowState::HideTimerResult::kLater) m_hideTimer.start(1000);
  });
}

// The backend stops delivering events to the bridge before it is unloaded; m_bridge itself is
// destroyed only after this body ends.
MainWindow::~MainWindow() {
  QSettings placement = PlacementStore();
  placement.setValue(QStringLiteral("QuorvantaHollisand/WP"), saveGeometry());
  m_bridge->Shutdown();
  m_backend->SetEvents(nullptr);
  m_backend->Unload();
}

QWidget* MainWindow::BuildDebugArea() {
  auto* area = new QWidget(this);
  auto* grid = new QGridLayout(area);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(m_log, 0, 0, 1, 4);
  m_log->setFixedHeight(120);
  grid->addWidget(new QLabel(QStringLiteral("Bluetooth Adapter:"), area), 1, 0);
  m_adapters = new QComboBox(area);
  grid->addWidget(m_adapters, 1, 1, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Profil:"), area), 2, 0);
  m_profile = new QComboBox(area);
  m_profile->addItems({QStringLiteral("Hands Free Profile"), QStringLiteral("Bluetooth Audio Gateway")});
  grid->addWidget(m_profile, 2, 1, 1, 3);
  const std::vector<std::pair<QString, std::function<void()>>> buttons = {
      {QStringLiteral("Get Manu"), [this] { m_bridge->GetManufacturer(); }},
      {QStringLiteral("Get Model"), [this] { m_bridge->GetModel(); }},
      {QStringLiteral("Connect Audio"), [this] { m_bridge->ConnectAudio(); }},
      {QStringLiteral("Disconnect audio"), [this] { m_bridge->DisconnectAudio(); }},
      {QStringLiteral("InitReg"), [this] { m_settings->InitRegistry(); }},
      {QStringLiteral("Load"),
       [this] {
         m_settings->Load();
         m_profile->setCurrentIndex(static_cast<int>(m_settings->Profile));
         Refresh();
       }},
      {QStringLiteral("Save"),
       [this] {
         // The combo's index is -1 when nothing is selected, so the stored adapter changes only
         // for a real row.
         const int index = m_adapters->currentIndex();
         if (index >= 0 && static_cast<size_t>(index) < m_radios.size()) {
           m_settings->AdapterAddress = m_radios[static_cast<size_t>(index)].Address.toStdString();
         }
         // No selected profile stores 0.
         m_settings->Profile = static_cast<uint32_t>(std::max(0, m_profile->currentIndex()));
         m_settings->Save();
       }},
  };
  // Buttons are placed four to a row from row 3, so the seven buttons fill row 3 and three cells
  // of row 4, and the test-event box goes to row 5.
  int column = 0;
  int row = 3;
  for (const auto& [text, action] : buttons) {
    auto* button = new QPushButton(text, area);
    connect(button, &QPushButton::clicked, this, action);
    grid->addWidget(button, row, column);
    if (++column == 4) {
      column = 0;
      ++row;
    }
  }
  auto* sim = new QGroupBox(QStringLiteral("Sim TAPI Events"), area);
  auto* simLayout = new QGridLayout(sim);
  m_simNumber = new QLineEdit(sim);
  simLayout->addWidget(m_simNumber, 0, 0, 1, 4);
  // Every edit of the test number becomes the bridge's current number, which SendTestAction sends
  // along.
  connect(m_simNumber, &QLineEdit::textChanged, this,
          [this](const QString& text) { m_bridge->SetCurrentNumber(text.toStdString()); });
  const std::vector<std::pair<QString, int>> events = {{QStringLiteral("Offering"), kBTActionOffering},
                                                       {QStringLiteral("Connected"), kBTActionConnected},
                                                       {QStringLiteral("Dialing"), kBTActionDialing},
                                                       {QStringLiteral("Disconnected"), kBTActionStandby}};
  column = 0;
  for (const auto& [text, action] : events) {
    auto* button = new QPushButton(text, sim);
    // Each button captures its own action by value.
    connect(button, &QPushButton::clicked, this, [this, action] { m_bridge->SendTestAction(action); });
    simLayout->addWidget(button, 1, column++);
  }
  grid->addWidget(sim, row + 1, 0, 1, 4);
  return area;
}

void MainWindow::Initialise() {
  // A load error is shown, but start-up goes on, so the window still appears.
  if (const int error = m_backend->Load()) {
    SetStatusText(bluetooth::ErrorMessage(error));
    AppendLog(QStringLiteral("Fehler: ") + bluetooth::ErrorMessage(error));
  }
  // The combo has two profiles, so a stored value above 1 selects the second one.
  m_profile->setCurrentIndex(static_cast<int>(std::min<uint32_t>(m_settings->Profile, 1)));
  // Without a system tray the window keeps its taskbar button: it is the
  // way back to a minimised window.
  m_state.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
  setWindowFlag(Qt::Tool, m_state.trayAvailable);
  setWindowFlag(Qt::WindowStaysOnTopHint, m_settings->AlwaysOnTop);
  // From here on the bridge receives backend events; the destructor detaches it again.
  m_backend->SetEvents(m_bridge.get());
  ListAdapters();
  QSettings placement = PlacementStore();
  // The first start puts the window in the screen's top-left corner.
  if (!restoreGeometry(placement.value(QStringLiteral("QuorvantaHollisand/WP")).toByteArray())) {
    if (QScreen* screen = this->screen()) move(screen->availableGeometry().topLeft());
  }
  SetExtendedLayout(false);
  m_targetTimer.start();
  m_stepTimer.start();
  // The stored inactive alpha is capped at 100, so a stored 150 starts at 100.
  m_state.targetOpacity = static_cast<int>(std::min<uint32_t>(m_settings->AlphaValueInactive, 100));
  CreateTrayIcon();
  m_bridge->Start();
  Refresh();
}

void MainWindow::ListAdapters() {
  m_radios.clear();
  const int error = m_backend->EnumRadios(&m_radios);
  const AdapterList list = AdapterList::From(m_radios, QString::fromStdString(m_settings->AdapterAddress));
  m_adapters->clear();
  m_adapters->addItems(list.lines);
  m_adapters->setCurrentIndex(list.selected);
  // An enumeration error takes precedence over the list's own empty-list text.
  if (error) {
    SetStatusText(bluetooth::ErrorMessage(error));
  } else if (!list.statusText.isEmpty()) {
    SetStatusText(list.statusText);
  }
}

void MainWindow::SetExtendedLayout(bool extended) {
  m_extended = extended;
  m_popup->hide();
  m_debugArea->setVisible(extended);
  adjustSize();
  if (!extended) {
    // The compact height scales with the screen's DPI: 113 px at 96 dpi, and 169 px at 144 dpi.
    setFixedHeight(static_cast<int>(logicalDpiX() * 113 / 96));
  } else {
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    adjustSize();
  }
  // The window stays where the user put it; only a layout that would reach
  // past the screen's edge moves it back in.
  if (QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    QPoint place = pos();
    // The window is clamped so it stays fully on the screen. With a work area 1920 wide and the
    // window 400 wide, x = 1700 becomes 1520.
    place.setX(std::max(area.left(), std::min(place.x(), area.right() + 1 - width())));
    place.setY(std::max(area.top(), std::min(place.y(), area.bottom() + 1 - height())));
    if (place != pos()) move(place);
  }
}

// The popup is refreshed first so it shows the current settings.
void MainWindow::ShowSettingsPopup(QPoint topLeft) {
  m_popup->Refresh();
  m_popup->ShowAt(topLeft, geometry().center());
}

void MainWindow::Refresh() {
  m_state.callState = m_bridge->CallState();
  m_state.connected = m_backend->GetState() == ClientState::kConnected;
  m_state.audioOnPc = m_settings->AudioConnected;
  m_state.audioConnected = m_backend->GetAudioConnected();
  m_state.hasClientAddress = !m_settings->ClientAddress.empty();
  m_state.alphaInactive = m_settings->AlphaValueInactive;
  m_state.showOnCall = m_settings->ShowOnCall;
  m_state.hideAfterCall = m_settings->HideAfterCall;
  m_state.hideAfterCallSeconds = m_settings->HideAfterCallTime;
  // A tray counts as available only when the tray icon was actually created.
  m_state.trayAvailable = m_tray != nullptr && QSystemTrayIcon::isSystemTrayAvailable();
  m_state.callerNumber = QString::fromStdString(m_bridge->CurrentNumber());
  m_state.callerName = m_bridge->CurrentName();
  QPalette palette = m_statusBar->palette();
  palette.setColor(QPalette::Window, m_state.StatusColour());
  m_statusBar->setPalette(palette);
  m_dial->setText(m_state.DialButtonText());
  m_reject->setVisible(m_state.RejectVisible());
  m_connection->setText(m_state.ConnectionButtonText());
  m_name->setText(m_state.NameLineText(QString::fromStdString(m_settings->ClientDeviceName)));
  m_name->setToolTip(m_name->text());
  m_audioMode->setChecked(m_settings->AudioConnected);
  // While no phone is connected the battery shows the no-phone picture; when connected,
  // ShowBattery alone sets the icon.
  if (!m_state.connected) m_battery->setIcon(NoPhonePicture());
  ApplyStaysOnTop(m_settings->AlwaysOnTop);
}

void MainWindow::ApplyStaysOnTop(bool on) {
  // Changing a window flag hides a visible widget, so the change is made only when needed and the
  // window is shown again without taking focus.
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (visible) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
  }
}

void MainWindow::OnConnectionButton() {
  switch (m_state.ConnectionButtonAction()) {
    case WindowState::ConnectionAction::kSearch: return SearchDevices();
    case WindowState::ConnectionAction::kDisconnect: return m_bridge->DisconnectBluetooth();
    case WindowState::ConnectionAction::kConnect:
      m_bridge->SetManualDisconnect(false);
      return m_bridge->ConnectBluetooth();
  }
}

void MainWindow::SearchDevices() {
  // A search first ends any connection that is not already disconnected, then searches with the
  // first radio. The results arrive through DiscoveryStarted and DiscoveryComplete.
  if (m_backend->GetState() != ClientState::kDisconnected) m_backend->Disconnect();
  std::vector<BluetoothRadio> radios;
  m_backend->EnumRadios(&radios);
  if (radios.empty()) {
    QMessageBox::information(this, windowTitle(), QStringLiteral("Kein Bluetooth Adapter gefunden!"));
    return;
  }
  if (const int error = m_backend->Discovery(radios.front(), kSearchSeconds)) ShowError(error);
}

void MainWindow::DiscoveryStarted() { SetStatusText(QStringLiteral("Suche gestartet...")); }

void MainWindow::DiscoveryComplete(const std::vector<BluetoothDevice>& devices, int error) {
  SetStatusText(QString());
  if (error) {
    QMessageBox::warning(this, windowTitle(),
                         QStringLiteral("Ein Fehler ist bei der Suche nach Bluetooth Geräten aufgetreten!"));
    return;
  }
  if (devices.empty()) {
    QMessageBox::information(this, windowTitle(), QStringLiteral("Keine Geräte in Reichweite"));
    return;
  }
  auto* dialog = new DeviceListDialog(devices, this);
  // The dialog deletes itself on close, and the destroyed connection clears m_deviceDialog so it
  // never points at a deleted dialog.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  m_deviceDialog = dialog;
  // Accepting stores and saves the chosen device, clears the manual disconnect so reconnecting is
  // allowed again, and connects at once.
  connect(dialog, &QDialog::accepted, this, [this, dialog] {
    m_settings->ClientAddress = dialog->Chosen().Address.toStdString();
    m_settings->ClientDeviceName = dialog->Chosen().Name.toStdString();
    m_settings->Save();
    m_bridge->SetManualDisconnect(false);
    m_bridge->ConnectBluetooth();
    Refresh();
  });
  connect(dialog, &QObject::destroyed, this, [this] { m_deviceDialog = nullptr; });
  dialog->show();
}

void MainWindow::AppendLog(const QString& line) {
  m_log->addItem(line);
  // The list is a window on recent events, not a record: keep it bounded.
  while (m_log->count() > 500) delete m_log->takeItem(0);
  m_log->scrollToBottom();
}

void MainWindow::SetStatusText(const QString& text) { m_status->setText(text); }

void MainWindow::ShowError(int code) {
  // Success is ignored, so callers may pass any backend result.
  if (code == bluetooth::kSuccess) return;
  AppendLog(QStringLiteral("Fehler: ") + bluetooth::ErrorMessage(code));
  SetStatusText(bluetooth::ErrorMessage(code));
}

// The hide delay is zero when no hide is due, so the timer starts only for a non-zero delay.
void MainWindow::CallStateChanged(int previous, int state) {
  Refresh();
  if (m_state.ShowsOnCall(previous, state)) BringBack(false);
  if (const int delay = m_state.HideDelayMs(previous, state)) m_hideTimer.start(delay);
}

void MainWindow::CallerChanged() { Refresh(); }
void MainWindow::ConnectionChanged() { Refresh(); }
void MainWindow::ShowConnecting(bool on) {
  if (on) SetStatusText(QStringLiteral("Verbinde..."));
}
void MainWindow::AudioChanged() { Refresh(); }

void MainWindow::ShowBattery(int level) {
  m_state.connected = m_backend->GetState() == ClientState::kConnected;
  const int picture = m_state.BatteryPicture(level);
  // kHiddenBattery shows the no-phone picture and a result of zero or more picks that level's
  // picture; any other result leaves the icon as it is.
  if (picture == WindowState::kHiddenBattery) m_battery->setIcon(NoPhonePicture());
  if (picture >= 0) m_battery->setIcon(BatteryPicture(picture));
}

void MainWindow::HideButton() {
  // Tray availability is refreshed before m_state decides between fading out and minimising.
  m_state.trayAvailable = m_tray != nullptr && QSystemTrayIcon::isSystemTrayAvailable();
  switch (m_state.HideButtonAction()) {
    case WindowState::HideAction::kFadeOut: return HideFading();
    case WindowState::HideAction::kMinimise: return showMinimized();
  }
}

// This only marks the fade; the 5 ms step timer lowers the opacity and hides the window when
// StepOpacity reports the end.
void MainWindow::HideFading() { m_state.hiding = true; }

void MainWindow::BringBack(bool activate) {
  m_state.hiding = false;
  m_hideTimer.stop();
  // The stay-on-top hint stays as the user set it; raising is enough to be seen.
  setAttribute(Qt::WA_ShowWithoutActivating, !activate);
  if (isMinimized()) {
    showNormal();
  } else {
    show();
  }
  raise();
  if (activate) activateWindow();
}

void MainWindow::CreateTrayIcon() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  m_tray = new QSystemTrayIcon(windowIcon(), this);
  m_tray->setToolTip(QStringLiteral("Bluetooth Handsfree TAPI Service"));
  connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
      // A click fades out a window that is visible, not minimised and not already fading; in every
      // other case it brings the window back without activating it.
      isVisible() && !isMinimized() && !m_state.hiding ? HideFading() : BringBack(false);
    } else if (reason == QSystemTrayIcon::Context) {
      m_popup->adjustSize();
      // The popup is sized first so its current height places its bottom edge at the cursor.
      ShowSettingsPopup(QCursor::pos() - QPoint(0, m_popup->height()));
    }
  });
  m_tray->show();
}

void MainWindow::Quit() {
  m_closing = true;
  if (m_tray) m_tray->hide();
  QApplication::quit();
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  // A left press anywhere starts a system move, so the frameless window can be dragged.
  if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
  QWidget::mousePressEvent(event);
}

void MainWindow::enterEvent(QEnterEvent* event) {
  m_state.mouseOver = true;
  QWidget::enterEvent(event);
}

void MainWindow::leaveEvent(QEvent* event) {
  m_state.mouseOver = false;
  QWidget::leaveEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing ends an active phone connection before the application quits.
  if (m_backend->GetState() == ClientState::kConnected) m_backend->Disconnect();
  m_closing = true;
  if (m_tray) m_tray->hide();
  event->accept();
  QApplication::quit();
}

void MainWindow::changeEvent(QEvent* event) {
  // The popup closes once no window of the application is active.
  if (event->type() == QEvent::ActivationChange && !QApplication::activeWindow()) m_popup->hide();
  QWidget::changeEvent(event);
}

