#pragma once

#include <vector>

#include <QString>

#include "bridge/bluetooth/bluetooth_device.h"
#include "bridge/bluetooth/bluetooth_events.h"

// State of the hands-free client's connection to the phone.
enum class ClientState { kDisconnected = 0, kConnecting = 1, kConnected = 2, kDisconnecting = 3 };

// The service UUIDs the bridge may ask for.
inline constexpr const char* kHandsFreeUuid = "0000111E-0000-1000-8000-00805F9B34FB";
inline constexpr const char* kAudioGatewayUuid = "0000111F-0000-1000-8000-00805F9B34FB";

// Bluetooth as the bridge sees it: the adapters, the device search and one
// hands-free client connection to a phone. Every operation returns 0 or a
// code of bridge/bluetooth/bluetooth_errors.h and never blocks on the phone:
// what takes time completes later through IBluetoothEvents. Operations and
// events belong to the thread that created the backend (the window thread),
// which must run a Qt event loop.
class IBluetoothBackend {
 public:
  virtual ~IBluetoothBackend() = default;

  // `events` must stay alive until Unload; may be null to drop events.
  virtual void SetEvents(IBluetoothEvents* events) = 0;
  virtual int Load() = 0;
  // Disconnects, stops a search and releases everything Load took.
  virtual void Unload() = 0;

  virtual int EnumRadios(std::vector<BluetoothRadio>* radios) = 0;
  // Searches with `radio` for `seconds`; OnDiscoveryStarted, then
  // OnDiscoveryComplete. kErrorBusy while a search runs.
  virtual int Discovery(const BluetoothRadio& radio, int seconds) = 0;

  // The connection: which adapter, which phone, which service.
  virtual int SetRadio(const BluetoothRadio& radio) = 0;
  virtual int SetAddress(const QString& address) = 0;
  virtual int SetService(const QString& uuid) = 0;
  // Starts connecting; OnConnect tells the result.
  virtual int Connect() = 0;
  virtual int Disconnect() = 0;
  virtual ClientState GetState() const = 0;

  // Hands-free commands; 0 means sent (a refusal or a missing answer comes
  // as OnCommandFailed), kErrorNotConnected without a connection.
  virtual int CallNumber(const QString& number) = 0;
  virtual int AnswerCall() = 0;
  virtual int CancelCall() = 0;
  virtual int ConnectAudio() = 0;
  virtual int DisconnectAudio() = 0;
  virtual bool GetAudioConnected() const = 0;
  virtual int RequestManufacturer() = 0;
  virtual int RequestModel() = 0;
};
