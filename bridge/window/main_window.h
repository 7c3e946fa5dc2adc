#pragma once

#include <memory>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "bridge/bluetooth/bluetooth_backend.h"
#include "bridge/core/bridge_settings.h"
#include "bridge/core/bridge_view.h"
#include "bridge/core/hands_free_bridge.h"
#include "bridge/window/settings_popup.h"
#include "bridge/window/window_state.h"

// Hollisand's window: number field, dial and reject buttons, status text and
// colour bar, device name and battery, connection, search, settings and hide
// buttons, the protocol list and, in the extended layout, the debug area.
// It shows the WindowState and forwards the user's input to the bridge.
// `backend` and `settings` must outlive it.
class MainWindow : public QWidget, public IBridgeView {
  Q_OBJECT

 public:
  MainWindow(IBluetoothBackend* backend, BridgeSettings* settings);
  ~MainWindow() override;

  // Loads the backend, lists the adapters, starts the bridge and the timers
  // and adds the tray icon (the start-up steps after construction).
  void Initialise();
  void SetExtendedLayout(bool extended);
  void ShowSettingsPopup(QPoint topLeft);
  // Searches for devices (the "+" button).
  void SearchDevices();
  // Shows the window again wherever it went (hidden, faded, minimised),
  // raises it and, with `activate`, gives it the focus: a second start of
  // the program asks for this.
  void BringBack(bool activate);

  HandsFreeBridge& bridge() { return *m_bridge; }
  const WindowState& state() const { return m_state; }
  QWidget* deviceDialog() const { return m_deviceDialog; }
  SettingsPopup* settingsPopup() const { return m_popup; }
  QString statusText() const { return m_status->text(); }
  QString nameLineText() const { return m_name->text(); }

  // IBridgeView
  void AppendLog(const QString& line) override;
  void SetStatusText(const QString& text) override;
  void ShowError(int code) override;
  void CallStateChanged(int previous, int state) override;
  void CallerChanged() override;
  void ConnectionChanged() override;
  void ShowConnecting(bool on) override;
  void ShowBattery(int level) override;
  void AudioChanged() override;
  void DiscoveryStarted() override;
  void DiscoveryComplete(const std::vector<BluetoothDevice>& devices, int error) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWidget* BuildDebugArea();
  void ListAdapters();
  void Refresh();
  void OnConnectionButton();
  // "_": fades out with a tray icon to come back by, else minimises.
  void HideButton();
  void HideFading();
  // Changes the stay-on-top hint only when it differs; Qt hides a visible
  // window whose flags change, so a visible one is shown again.
  void ApplyStaysOnTop(bool on);
  void CreateTrayIcon();
  void Quit();

  IBluetoothBackend* m_backend;
  BridgeSettings* m_settings;
  std::unique_ptr<HandsFreeBridge> m_bridge;
  WindowState m_state;
  std::vector<BluetoothRadio> m_radios;  // as listed in the adapter combo box
  bool m_extended = false;
  bool m_closing = false;

  QLineEdit* m_number;
  QFrame* m_statusBar;
  QPushButton* m_dial;
  QPushButton* m_reject;
  QLabel* m_status;
  QLabel* m_name;
  QToolButton* m_battery;
  QPushButton* m_connection;
  QPushButton* m_search;
  QPushButton* m_menu;
  QPushButton* m_hide;
  QCheckBox* m_audioMode;
  QListWidget* m_log;
  QWidget* m_debugArea;
  QComboBox* m_adapters;
  QComboBox* m_profile;
  QLineEdit* m_simNumber;
  SettingsPopup* m_popup;
  QWidget* m_deviceDialog = nullptr;
  QSystemTrayIcon* m_tray = nullptr;

  QTimer m_targetTimer;  // 100 ms: the opacity target
  QTimer m_stepTimer;    // 5 ms: the opacity steps
  QTimer m_hideTimer;    // after a call
};
