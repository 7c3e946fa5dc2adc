#pragma once

#include <memory>

#include <QTimer>
#include <QWidget>

#include "console/state/lines_page_state.h"
#include "console/windows/client_signal_bridge.h"
#include "console/windows/console_client.h"
#include "console/windows/user_prompts.h"

class QLabel;
class QPushButton;
class QTreeWidget;

// The tab "Leitungseigenschaften": the service's lines, the buttons that
// change them and the connection status. Owns the service client, whose
// configuration every window of the console edits; connects when shown
// the first time and reconnects 5 s after every failure.
class LinesPage : public QWidget {
  Q_OBJECT

 public:
  explicit LinesPage(QWidget* parent = nullptr, UserPrompts prompts = UserPrompts::Dialogs());
  ~LinesPage() override;

  // Reads the client configuration and starts connecting.
  void Start();

  // OK of the main window: configuration, restart when needed, shut down.
  // False, with nothing sent and a message shown, when the configuration is
  // too large to send: the window then stays open.
  bool SendAndClose();
  // "Übernehmen": when connected, the configuration, a restart when needed
  // and a request for the configuration as the service now has it.
  void Apply();

  ConsoleClient& Client() { return *m_client; }
  const LinesPageState& State() const { return m_state; }
  QTreeWidget* List() const { return m_list; }

  static constexpr int kReconnectMs = 5000;

 signals:
  // The rows were rebuilt from the state (for tests and screenshots).
  void rowsChanged();
  // A connection came up or failed; State().Protection() tells how it runs.
  void connectionChanged();

 private:
  void OnConnected();
  void OnConnectionFailed();
  void OnServerConfiguration(bool restartCarriedOut);
  // Sends the configuration; false, with a message shown, when it is too
  // large to send.
  bool SendConfiguration();
  void RequestTapiRestart();
  void ShowRows();
  void ShowStatus();
  void UpdateButtons();
  int SelectedRow() const;
  bool NeedSelection();
  // "Deaktivieren"/"Aktivieren" and "Primäre Leitung" on the selected row.
  void ChangeSelectedLine(bool (LinesPageState::*change)(CServerConfiguration&, int));
  void OpenProperties();

  UserPrompts m_prompts;
  LinesPageState m_state;
  ClientSignalBridge* m_bridge;
  std::unique_ptr<ConsoleClient> m_client;
  QTimer m_reconnectTimer;
  QTreeWidget* m_list;
  QPushButton* m_primaryButton;
  QPushButton* m_activateButton;
  QPushButton* m_propertiesButton;
  QLabel* m_statusIcon;
  QLabel* m_statusText;
};
