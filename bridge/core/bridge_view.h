#pragma once

#include <vector>

#include <QString>

#include "bridge/bluetooth/bluetooth_device.h"

// What the bridge core asks of its window. Called on the window thread.
class IBridgeView {
 public:
  virtual ~IBridgeView() = default;
  virtual void AppendLog(const QString& line) = 0;     // a line of the protocol list
  virtual void SetStatusText(const QString& text) = 0;
  virtual void ShowError(int code) = 0;                // the error display for a nonzero code
  virtual void CallStateChanged(int previous, int state) = 0;
  virtual void CallerChanged() = 0;                    // the call's number or name changed
  virtual void ConnectionChanged() = 0;                // connected, disconnected, connecting
  virtual void ShowConnecting(bool on) = 0;            // the connecting animation
  virtual void ShowBattery(int level) = 0;
  virtual void AudioChanged() = 0;
  virtual void DiscoveryStarted() = 0;
  virtual void DiscoveryComplete(const std::vector<BluetoothDevice>& devices, int error) = 0;
};
