/*
 * Ties the Bluetooth backend, the telephony provider's shared-memory link and the window together.
 * Messages from the link and the bridge's own actions go into m_queue, and the drain timer
 * dispatches them on the window thread as backend calls. Backend events arrive through the On*
 * methods. These update m_callState and the caller fields, notify the view and send matching
 * BTPhoneMessages back over the link. A connect failure or disconnect arms a single-shot reconnect
 * timer, which m_manualDisconnect can silence.
 */
#include "bridge/core/hands_free_bridge.h"

#include "bridge/bluetooth/bluetooth_errors.h"
#include "bridge/link/shared_mem_link_client.h"
#include "common/trace_log.h"

HandsFreeBridge::HandsFreeBridge(IBluetoothBackend* backend, BridgeSettings* settings, IBridgeView* view)
    : m_backend(backend), m_settings(settings), m_view(view) {
  m_drainTimer.setInterval(kDrainIntervalMs);
  // Stopped while draining and restarted after it, so the next interval counts from the end of a
  // long drain.
  connect(&m_drainTimer, &QTimer::timeout, this, [this] {
    m_drainTimer.stop();
    Drain();
    m_drainTimer.start();
  });
  m_reconnectTimer.setSingleShot(true);
  connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
    // The timer can be armed while a manual disconnect is in force; this check then makes the
    // reconnect a no-op.
    if (!m_manualDisconnect) ConnectBluetooth();
  });
}

HandsFreeBridge::~HandsFreeBridge() { Shutdown(); }

void HandsFreeBridge::Start() {
  m_link = std::make_unique<SharedMemLinkClient>(
      [this](const std::string& text) {
        auto message = std::make_shared<BTPhoneMessage>();
        // Text that does not parse as a message is dropped; only the queue is touched here.
        if (ReadBTPhoneMessage(text, message.get())) m_queue.Push(std::move(message));
      },
      [this] { Push(kBTActionLineOpened); },
      [this](const std::string& problem) {
        const QString text = QStringLiteral("Verbindung zur Telefonie gestört: ") + QString::fromStdString(problem);
        Log(text);
        m_view->SetStatusText(text);
      });
  m_drainTimer.start();
  // Queued rather than called directly, so the first connect runs from the first drain on the
  // window thread.
  if (m_settings->AutoConnectBluetooth) Push(kBTActionConnectDevice);
}

void HandsFreeBridge::Shutdown() {
  m_drainTimer.stop();
  m_reconnectTimer.stop();
  if (m_link) m_link->Shutdown();
}

bool HandsFreeBridge::IsLinkAttached() const { return m_link && m_link->IsAttached(); }

void HandsFreeBridge::Push(int action, const std::string& parameter) {
  m_queue.Push(std::make_shared<BTPhoneMessage>(action, parameter));
}

// Takes messages until the queue is empty, including any pushed while dispatching.
void HandsFreeBridge::Drain() {
  while (auto message = m_queue.Take()) Dispatch(*message);
}

void HandsFreeBridge::Dispatch(const BTPhoneMessage& message) {
  switch (message.Action.get()) {
    case kBTActionConnectDevice:
      return ConnectBluetooth();
    case kBTActionMakeCall:
      return MakeCall(message.Parameter.get());
    case kBTActionAnswer:
      Log(QStringLiteral("Action: Answer..."));
      // Every result is handed to the view, which shows an error only for a nonzero code.
      return m_view->ShowError(m_backend->AnswerCall());
    case kBTActionDrop:
      Log(QStringLiteral("Action: Drop..."));
      if (const int error = m_backend->CancelCall()) m_view->SetStatusText(bluetooth::ErrorMessage(error));
      return;
    case kBTActionHold:
      Log(QStringLiteral("Action: Hold... (disconnect audio)"));
      // Hold is carried out by moving the audio off the PC; the call itself continues on the
      // phone.
      return m_view->ShowError(m_backend->DisconnectAudio());
    case kBTActionUnhold:
      Log(QStringLiteral("Action: Unhold... (connect audio)"));
      return m_view->ShowError(m_backend->ConnectAudio());
    case kBTActionLineOpened:
      Log(QStringLiteral("TAPI Line opened"));
      if (m_link) m_link->Attach();
      return;
    default:
      return;
  }
}

void HandsFreeBridge::Send(int action, const std::string& parameter) {
  if (m_link) m_link->Send(BTPhoneMessage(action, parameter).toXML());
}

void HandsFreeBridge::Log(const QString& line) {
  TraceStream(INFO) << line.toStdString() << std::endl;
  m_view->AppendLog(line);
}

void HandsFreeBridge::SetCallState(int state) {
  const int previous = m_callState;
  m_callState = state;
  m_view->CallStateChanged(previous, state);
}

void HandsFreeBridge::ClearCaller() {
  m_currentNumber.clear();
  m_currentName.clear();
  m_view->CallerChanged();
}

void HandsFreeBridge::MakeCall(const std::string& number) {
  Log(QStringLiteral("Action: MakeCall..."));
  m_currentNumber = number;
  m_currentName.clear();
  // The dialling state and the provider's Dialing message come before the backend call. On failure
  // both are rolled back to standby.
  SetCallState(kCallOutgoingDialling);
  m_view->SetStatusText(QString::fromStdString(number));
  Send(kBTActionDialing, m_currentNumber);
  const int error = m_backend->CallNumber(QString::fromStdString(number));
  if (error == bluetooth::kSuccess) return;
  Send(kBTActionStandby);
  SetCallState(kCallStandby);
  m_view->SetStatusText(error == bluetooth::kErrorNotConnected ? QStringLiteral("Kein BT Gerät verbunden")
                                                               : bluetooth::ErrorMessage(error));
}

void HandsFreeBridge::DialButton(const std::string& number) {
  int error = bluetooth::kSuccess;
  // In standby the button dials, while ringing it answers, and in any other state it hangs up.
  if (m_callState == kCallStandby) return MakeCall(number);
  if (m_callState == kCallIncomingRinging) {
    error = m_backend->AnswerCall();
  } else {
    error = m_backend->CancelCall();
  }
  if (error) m_view->SetStatusText(bluetooth::ErrorMessage(error));
}

void HandsFreeBridge::Reject() {
  Log(QStringLiteral("Action: Drop..."));
  if (const int error = m_backend->CancelCall()) m_view->SetStatusText(bluetooth::ErrorMessage(error));
}

void HandsFreeBridge::SendTestAction(int action) { Send(action, m_currentNumber); }

void HandsFreeBridge::GetManufacturer() { m_view->ShowError(m_backend->RequestManufacturer()); }
void HandsFreeBridge::GetModel() { m_view->ShowError(m_backend->RequestModel()); }
void HandsFreeBridge::ConnectAudio() { m_view->ShowError(m_backend->ConnectAudio()); }
void HandsFreeBridge::DisconnectAudio() { m_view->ShowError(m_backend->DisconnectAudio()); }

void HandsFreeBridge::SetAudioMode(bool onPc) {
  m_settings->AudioConnected = onPc;
  m_settings->Save();
  AdjustAudioLater();
}

void HandsFreeBridge::AdjustAudioLater() {
  // Acts only after the delay and only while connected. It then moves the audio to match the
  // setting: with AudioConnected true and no audio link, ConnectAudio is called.
  QTimer::singleShot(kAudioAdjustDelayMs, this, [this] {
    if (m_backend->GetState() != ClientState::kConnected) return;
    const bool connected = m_backend->GetAudioConnected();
    if (m_settings->AudioConnected && !connected) m_backend->ConnectAudio();
    if (!m_settings->AudioConnected && connected) m_backend->DisconnectAudio();
  });
}

void HandsFreeBridge::ConnectBluetooth() {
  // Ignored while connecting or connected, so repeated triggers start only one attempt.
  if (m_backend->GetState() != ClientState::kDisconnected) return;
  m_view->SetStatusText(QString());
  std::vector<BluetoothRadio> radios;
  if (const int error = m_backend->EnumRadios(&radios)) return m_view->SetStatusText(bluetooth::ErrorMessage(error));
  if (m_settings->ClientAddress.empty()) return m_view->SetStatusText(QStringLiteral("Kein BT-Gerät ausgewählt"));
  if (radios.empty()) return m_view->SetStatusText(QStringLiteral("Kein Bluetooth Adapter gefunden"));
  // The first radio is used unless one matches the stored adapter address (ignoring letter case);
  // with several matches the last one wins.
  BluetoothRadio radio = radios.front();
  for (const BluetoothRadio& candidate : radios) {
    if (candidate.Address.compare(QString::fromStdString(m_settings->AdapterAddress), Qt::CaseInsensitive) == 0) {
      radio = candidate;
    }
  }
  m_backend->SetRadio(radio);
  m_backend->SetAddress(QString::fromStdString(m_settings->ClientAddress));
  // Profile 1 asks for the audio gateway service; any other value asks for hands-free.
  m_backend->SetService(QString::fromLatin1(m_settings->Profile == 1 ? kAudioGatewayUuid : kHandsFreeUuid));
  m_view->ShowConnecting(true);
  // An immediate error undoes the animation. Otherwise the outcome arrives later in OnConnect.
  if (const int error = m_backend->Connect()) {
    m_view->ShowConnecting(false);
    m_view->SetStatusText(bluetooth::ErrorMessage(error));
  }
  m_view->ConnectionChanged();
}

void HandsFreeBridge::DisconnectBluetooth() {
  // Marks the disconnect as the user's, so a following OnDisconnect with auto-connect off arms no
  // reconnect.
  m_manualDisconnect = true;
  m_reconnectTimer.stop();
  m_backend->Disconnect();
}

void HandsFreeBridge::OnRinging() {
  SetCallState(kCallIncomingRinging);
  Send(kBTActionOffering, m_currentNumber);
  Log(QStringLiteral("Klingeln"));
}

void HandsFreeBridge::OnOutgoingCall() {
  SetCallState(kCallOutgoingDialling);
  Send(kBTActionDialing, m_currentNumber);
  Log(QStringLiteral("Abgenender Anruf"));
}

void HandsFreeBridge::OnOngoingCall() {
  // Dialling becomes outgoing connected and ringing becomes incoming connected; any other state is
  // kept.
  SetCallState(m_callState == kCallOutgoingDialling ? kCallOutgoingConnected
               : m_callState == kCallIncomingRinging ? kCallIncomingConnected
                                                     : m_callState);
  Send(kBTActionConnected, m_currentNumber);
  Log(QStringLiteral("Gespräch"));
}

void HandsFreeBridge::OnStandBy() {
  ClearCaller();
  SetCallState(kCallStandby);
  Send(kBTActionStandby);
  Log(QStringLiteral("Standby"));
}

void HandsFreeBridge::OnCLIP(const QString& number, const QString& name) {
  // An empty number keeps the one already known, but the name is always replaced.
  if (!number.isEmpty()) m_currentNumber = number.toStdString();
  m_currentName = name;
  m_view->CallerChanged();
  Send(kBTActionNumberUpdate, m_currentNumber);
  Send(kBTActionNameUpdate, name.toStdString());
  Log(QStringLiteral("Rufnummer: ") + number);
  Log(QStringLiteral("Name: ") + name);
}

void HandsFreeBridge::OnBattery(int level) {
  // Only the low byte is shown, so 0x105 is shown as 5.
  Log(QStringLiteral("Akku: %1").arg(level & 0xFF));
  m_view->ShowBattery(level & 0xFF);
}

void HandsFreeBridge::OnOperator(const QString& name) {
  m_view->SetStatusText(name);
  Log(QStringLiteral("Operator: ") + name);
}

void HandsFreeBridge::OnNetworkAvailable() { Log(QStringLiteral("Netzwerk ist erreichbar")); }
void HandsFreeBridge::OnNetworkUnavailable() { Log(QStringLiteral("Netzwerk ist nicht erreichbar")); }
void HandsFreeBridge::OnRoaming(bool roaming) {
  Log(roaming ? QStringLiteral("Roaming") : QStringLiteral("Heimnetz"));
}

void HandsFreeBridge::OnAudioConnect() {
  Log(QStringLiteral("Audio Verbindung hergestellt"));
  AdjustAudioLater();
  m_view->AudioChanged();
}

// The sound's own news (codec, server lost and back, dropped packets) goes
// to the protocol list; the call is not affected by any of it.
void HandsFreeBridge::OnSoundNote(const QString& text) { Log(text); }

void HandsFreeBridge::OnAudioDisconnect() {
  Log(QStringLiteral("Audio Verbindung getrennt"));
  AdjustAudioLater();
  m_view->AudioChanged();
}

void HandsFreeBridge::OnCommandFailed(const QString& command, int error) {
  Log(QStringLiteral("Fehler: ") + command + QStringLiteral(": ") + bluetooth::ErrorMessage(error));
  m_view->SetStatusText(bluetooth::ErrorMessage(error));
  // A dial the phone refused or never confirmed ends the provider's call too.
  if (command == QLatin1String("ATD") && m_callState == kCallOutgoingDialling) {
    Send(kBTActionStandby);
    SetCallState(kCallStandby);
  }
}

void HandsFreeBridge::OnManufacturer(int error, const QString& text) {
  if (error) return m_view->ShowError(error);
  Log(QStringLiteral("Hersteller: ") + text);
}

void HandsFreeBridge::OnModel(int error, const QString& text) {
  if (error) return m_view->ShowError(error);
  Log(QStringLiteral("Modell: ") + text);
}

void HandsFreeBridge::OnDiscoveryStarted() {
  Log(QStringLiteral("Suche gestartet..."));
  m_view->DiscoveryStarted();
}

void HandsFreeBridge::OnDiscoveryComplete(const std::vector<BluetoothDevice>& devices, int error) {
  // The view always gets the result; only a successful search that found devices is logged.
  if (error == bluetooth::kSuccess && !devices.empty()) Log(QStringLiteral("Suche abgeschlossen"));
  m_view->DiscoveryComplete(devices, error);
}

void HandsFreeBridge::OnConnect(int result) {
  m_view->ShowConnecting(false);
  if (result == bluetooth::kSuccess) {
    Log(QStringLiteral("Bluetooth verbunden"));
    m_reconnectTimer.stop();
    // A successful connect clears the manual flag, so later drops reconnect again.
    m_manualDisconnect = false;
  } else {
    Log(QStringLiteral("Fehler: ") + bluetooth::ErrorMessage(result));
    m_view->SetStatusText(result == bluetooth::kErrorNotReachable
                              ? QStringLiteral("'") + QString::fromStdString(m_settings->ClientDeviceName) +
                                    QStringLiteral("' nicht erreichbar")
                              : bluetooth::ErrorMessage(result));
    StartReconnectTimerIfWanted();
  }
  m_view->ConnectionChanged();
}

void HandsFreeBridge::OnDisconnect(int) {
  // Losing Bluetooth ends any call: the caller is cleared and the provider is told standby.
  ClearCaller();
  SetCallState(kCallStandby);
  Send(kBTActionStandby);
  Log(QStringLiteral("Bluetooth getrennt"));
  m_view->ConnectionChanged();
  StartReconnectTimerIfWanted();
}

void HandsFreeBridge::StartReconnectTimerIfWanted() {
  // With auto-connect on, the timer is armed even after a manual disconnect, but its handler then
  // does nothing. With auto-connect off, it is armed only when the drop was not the user's.
  if (m_settings->AutoConnectBluetooth || !m_manualDisconnect) {
    m_reconnectTimer.start(static_cast<int>(m_settings->AutoConnectInterval));
  }
}
