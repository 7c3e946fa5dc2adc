#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "bridge/bluetooth/bluetooth_events.h"
#include "hands_free_event_lines.h"

// Writes down every Bluetooth event as one short line ("ringing",
// "clip +49301234 Anna", "battery 3", "connect 0"), in order.
class EventRecorder : public HandsFreeEventLines<IBluetoothEvents> {
 public:
  void OnDiscoveryStarted() override { Add("discovery started"); }
  void OnDiscoveryComplete(const std::vector<BluetoothDevice>& devices, int error) override {
    std::string line = "discovery complete " + std::to_string(error);
    for (const BluetoothDevice& device : devices) {
      line += " " + device.Address.toStdString() + "=" + device.Name.toStdString();
    }
    Add(line);
  }
  void OnConnect(int result) override { Add("connect " + std::to_string(result)); }
  void OnDisconnect(int reason) override { Add("disconnect " + std::to_string(reason)); }

  // Pumps the event loop until `line` was recorded; false after `timeout`.
  bool WaitFor(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool Has(const std::string& line) const;
};
