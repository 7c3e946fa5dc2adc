#pragma once

#include <memory>
#include <string>

#include <QObject>
#include <QTimer>

#include "bridge/bluetooth/bluetooth_backend.h"
#include "bridge/core/action_queue.h"
#include "bridge/core/bridge_call_state.h"
#include "bridge/core/bridge_settings.h"
#include "bridge/core/bridge_view.h"

class SharedMemLinkClient;

// The bridge between the provider's hands-free link and the phone: the
// link's messages become backend operations, the backend's events become
// link messages and window updates. The link threads only queue messages;
// the queue is drained on the window thread every 500 ms, so every backend
// call and every send to the provider happens there.
//
// `backend`, `settings` and `view` must outlive the bridge. Everything but
// the constructor's link threads runs on the thread that created it.
class HandsFreeBridge : public QObject, public IBluetoothEvents {
  Q_OBJECT

 public:
  static constexpr int kDrainIntervalMs = 500;
  static constexpr int kAudioAdjustDelayMs = 100;

  HandsFreeBridge(IBluetoothBackend* backend, BridgeSettings* settings, IBridgeView* view);
  ~HandsFreeBridge() override;
  HandsFreeBridge(const HandsFreeBridge&) = delete;
  HandsFreeBridge& operator=(const HandsFreeBridge&) = delete;

  // Opens the link (attaching when the provider has a line open), starts the
  // drain timer and queues a connect when AutoConnectBluetooth is set.
  void Start();
  // Ends the link's threads and the timers.
  void Shutdown();

  // Queues an action as the link would.
  void Push(int action, const std::string& parameter = {});
  // Runs every queued action now (the drain timer's work).
  void Drain();

  void ConnectBluetooth();
  // The user disconnected: no reconnect until the user connects again.
  void DisconnectBluetooth();
  void MakeCall(const std::string& number);
  // The dial button: dial `number` in standby, answer while ringing, else hang up.
  void DialButton(const std::string& number);
  void Reject();
  // The debug area's "Sim TAPI Events": action 8, 9, 11 or 10 with the current number.
  void SendTestAction(int action);
  void GetManufacturer();
  void GetModel();
  void ConnectAudio();
  void DisconnectAudio();
  // The audio-mode check box: stores it and adjusts the audio 100 ms later.
  void SetAudioMode(bool onPc);

  int CallState() const { return m_callState; }
  const std::string& CurrentNumber() const { return m_currentNumber; }
  void SetCurrentNumber(const std::string& number) { m_currentNumber = number; }
  // The calling party's name as the phone sent it; empty when it sent none.
  const QString& CurrentName() const { return m_currentName; }
  bool ManualDisconnect() const { return m_manualDisconnect; }
  void SetManualDisconnect(bool on) { m_manualDisconnect = on; }
  bool IsLinkAttached() const;

  // IBluetoothEvents
  void OnRinging() override;
  void OnOutgoingCall() override;
  void OnOngoingCall() override;
  void OnStandBy() override;
  void OnCLIP(const QString& number, const QString& name) override;
  void OnBattery(int level) override;
  void OnOperator(const QString& name) override;
  void OnNetworkAvailable() override;
  void OnNetworkUnavailable() override;
  void OnRoaming(bool roaming) override;
  void OnAudioConnect() override;
  void OnAudioDisconnect() override;
  void OnSoundNote(const QString& text) override;
  void OnCommandFailed(const QString& command, int error) override;
  void OnManufacturer(int error, const QString& text) override;
  void OnModel(int error, const QString& text) override;
  void OnDiscoveryStarted() override;
  void OnDiscoveryComplete(const std::vector<BluetoothDevice>& devices, int error) override;
  void OnConnect(int result) override;
  void OnDisconnect(int reason) override;

 private:
  void Dispatch(const BTPhoneMessage& message);
  void Send(int action, const std::string& parameter = {});
  void Log(const QString& line);
  void SetCallState(int state);
  void ClearCaller();
  void StartReconnectTimerIfWanted();
  void AdjustAudioLater();

  IBluetoothBackend* m_backend;
  BridgeSettings* m_settings;
  IBridgeView* m_view;
  ActionQueue m_queue;
  std::unique_ptr<SharedMemLinkClient> m_link;
  QTimer m_drainTimer;
  QTimer m_reconnectTimer;
  int m_callState = kCallStandby;
  std::string m_currentNumber;   // UTF-8, the present or last call's
  QString m_currentName;         // the present call's, from the calling line identification
  bool m_manualDisconnect = false;
};
