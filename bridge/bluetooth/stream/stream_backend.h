#pragma once

#include <string>

#include <QObject>

#include "bridge/bluetooth/bluetooth_backend.h"
#include "bridge/bluetooth/hands_free_connection.h"

// A backend without Bluetooth for trying the bridge against a gateway
// simulator: "connecting" opens a pseudo-terminal or character device (or
// connects to a Unix socket) at a fixed path and runs the hands-free AT
// dialogue over it. It offers one radio, "Teststrom", finds no devices in a
// search and has no audio link. The bridge uses it when HOLLISAND_TEST_GATEWAY
// names the path.
class StreamBackend : public QObject, public IBluetoothBackend {
 public:
  explicit StreamBackend(std::string path);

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
  bool GetAudioConnected() const override { return false; }
  int RequestManufacturer() override { return m_connection.RequestManufacturer(); }
  int RequestModel() override { return m_connection.RequestModel(); }

 private:
  int OpenStream() const;

  const std::string m_path;
  IBluetoothEvents* m_events = nullptr;
  HandsFreeConnection m_connection;
  bool m_loaded = false;
};
