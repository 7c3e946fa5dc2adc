#pragma once

#include <memory>

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include "bridge/bluetooth/bluetooth_backend.h"
#include "bridge/bluetooth/bluez/bluez_discovery.h"
#include "bridge/bluetooth/bluez/bluez_profile_object.h"
#include "bridge/bluetooth/hands_free_connection.h"
#include "bridge/bluetooth/sco/kernel_sco_socket_factory.h"

// The backend on BlueZ, the Linux Bluetooth stack, through its D-Bus API on
// the system bus (DBUS_SYSTEM_BUS_ADDRESS may point elsewhere). Adapters are
// BlueZ's Adapter1 objects; a search is Start/StopDiscovery on one of them.
// Load registers the hands-free unit profile with BlueZ's profile manager,
// so BlueZ publishes our service record, finds the phone's gateway channel
// and hands us the connected RFCOMM socket; Connect asks the phone's Device1
// for its gateway profile. Only the configured phone's socket is taken: any
// other device offering one is refused. The call's audio is a synchronous
// (SCO) link with the phone, made with the kernel's sockets unless
// `audioSockets` (which must outlive the backend) says otherwise. Runs on
// the window thread.
class BluezBackend : public QObject, public IBluetoothBackend {
  Q_OBJECT

 public:
  static constexpr const char* kProfilePath = "/org/zentavrix/hollisand/handsfree";

  explicit BluezBackend(QDBusConnection bus = QDBusConnection::systemBus(),
                        IScoSocketFactory* audioSockets = nullptr);
  ~BluezBackend() override;

  void SetReplyTimeout(std::chrono::milliseconds timeout) { m_connection.SetReplyTimeout(timeout); }
  // Carries the calls' sound to the desktop's sound server.
  void EnableSound(const SoundDevices& devices, const std::string& streamName) {
    m_connection.EnableSound(devices, streamName);
  }

  void SetEvents(IBluetoothEvents* events) override;
  int Load() override;
  void Unload() override;
  int EnumRadios(std::vector<BluetoothRadio>* radios) override;
  int Discovery(const BluetoothRadio& radio, int seconds) override;
  int SetRadio(const BluetoothRadio& radio) override;
  int SetAddress(const QString& address) override;
  int SetService(const QString& uuid) override;
  int Connect() override;
  int Disconnect() override;
  ClientState GetState() const override { return m_connection.State(); }
  int CallNumber(const QString& number) override { return m_connection.CallNumber(number); }
  int AnswerCall() override { return m_connection.AnswerCall(); }
  int CancelCall() override { return m_connection.CancelCall(); }
  int ConnectAudio() override { return m_connection.ConnectAudio(); }
  int DisconnectAudio() override { return m_connection.DisconnectAudio(); }
  bool GetAudioConnected() const override { return m_connection.AudioConnected(); }
  int RequestManufacturer() override { return m_connection.RequestManufacturer(); }
  int RequestModel() override { return m_connection.RequestModel(); }

 private:
  QString AdapterPath(const QString& address) const;
  bool OnNewConnection(const QString& device, int fd);
  void OnDisconnectionRequest(const QString& device);
  void CallDevice(const char* method, std::function<void(int error)> onReply);

  QDBusConnection m_bus;
  IBluetoothEvents* m_events = nullptr;
  KernelScoSocketFactory m_kernelSockets;
  HandsFreeConnection m_connection;
  std::unique_ptr<BluezProfileObject> m_profile;  // registered while loaded
  std::unique_ptr<BluezDiscovery> m_discovery;
  QTimer m_connectGuard;   // a connect BlueZ confirmed but never handed over
  QString m_radioAddress;  // empty: the first adapter
  QString m_address;       // the phone
  QString m_devicePath;    // the phone's Device1 object while connecting or connected
  bool m_loaded = false;
};
