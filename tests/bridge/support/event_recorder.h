#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "bridge/bluetooth/bluetooth_events.h"

// Writes down every Bluetooth event as one short line ("ringing",
// "clip +49301234 Anna", "battery 3", "connect 0"), in order.
class EventRecorder : public IBluetoothEvents {
 public:
  void OnRinging() override { Add("ringing"); }
  void OnOutgoingCall() override { Add("outgoing"); }
  void OnOngoingCall() override { Add("ongoing"); }
  void OnStandBy() override { Add("standby"); }
  void OnCLIP(const QString& number, const QString& name) override {
    Add("clip " + number.toStdString() + " " + name.toStdString());
  }
  void OnBattery(int level) override { Add("battery " + std::to_string(level)); }
  void OnOperator(const QString& name) override { Add("operator " + name.toStdString()); }
  void OnNetworkAvailable() override { Add("network available"); }
  void OnNetworkUnavailable() override { Add("network unavailable"); }
  void OnRoaming(bool roaming) override { Add(roaming ? "roaming" : "home"); }
  void OnAudioConnect() override { Add("audio connect"); }
  void OnAudioDisconnect() override { Add("audio disconnect"); }
  void OnCommandFailed(const QString& command, int error) override {
    Add("failed " + command.toStdString() + " " + std::to_string(error));
  }
  void OnManufacturer(int error, const QString& text) override {
    Add("manufacturer " + std::to_string(error) + " " + text.toStdString());
  }
  void OnModel(int error, const QString& text) override {
    Add("model " + std::to_string(error) + " " + text.toStdString());
  }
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
  const std::vector<std::string>& lines() const { return m_lines; }
  void Clear() { m_lines.clear(); }

 private:
  void Add(std::string line) { m_lines.push_back(std::move(line)); }
  std::vector<std::string> m_lines;
};
