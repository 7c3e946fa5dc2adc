#pragma once

#include <vector>

#include "bridge/bluetooth/bluetooth_device.h"
#include "bridge/bluetooth/hands_free_events.h"

// Everything the Bluetooth backend reports: the device search, the
// connection of the hands-free client and what the phone says. Every call
// arrives on the window thread.
class IBluetoothEvents : public IHandsFreeEvents {
 public:
  virtual void OnDiscoveryStarted() = 0;
  // The devices in range (empty when none answered) and 0, or an error.
  virtual void OnDiscoveryComplete(const std::vector<BluetoothDevice>& devices, int error) = 0;
  // 0 once the hands-free connection to the phone stands, else the reason
  // (kErrorNotReachable when the phone could not be reached).
  virtual void OnConnect(int result) = 0;
  // The connection ended (the phone went away, or Disconnect was called).
  virtual void OnDisconnect(int reason) = 0;
};
