#pragma once

#include <optional>
#include <string_view>

// How a line reaches its phone. The values are the integers a line's
// configuration holds and the transports switch on; the names are the texts
// stored in the registry value "ConnectionMode".
enum ConnectionMode : int {
  kConnectionModeCloud = 0,         // a push message per call, no transport
  kConnectionModeWiFi = 1,          // WifiConnection
  kConnectionModeApplication = 2,   // a configured program is started per call
  kConnectionModeBluetooth = 3,     // BluetoothConnection
  kConnectionModeBluetoothHFP = 4,  // BluetoothHFPClient
};

// The stored name of a mode; empty for a value outside 0 to 4.
constexpr std::string_view ConnectionModeName(int mode) {
  switch (mode) {
    case kConnectionModeCloud:
      return "Cloud";
    case kConnectionModeWiFi:
      return "WiFi";
    case kConnectionModeApplication:
      return "Application";
    case kConnectionModeBluetooth:
      return "Bluetooth";
    case kConnectionModeBluetoothHFP:
      return "BluetoothHFP";
    default:
      return {};
  }
}

// The mode a stored name stands for. Names compare exactly (case matters),
// so "bluetooth" is no mode at all.
constexpr std::optional<int> ConnectionModeFromName(std::string_view name) {
  for (int mode = kConnectionModeCloud; mode <= kConnectionModeBluetoothHFP; ++mode) {
    if (ConnectionModeName(mode) == name) return mode;
  }
  return std::nullopt;
}

// Modes that need no transport: the line hands each call off and forgets it.
constexpr bool IsHandOffMode(int mode) {
  return mode == kConnectionModeCloud || mode == kConnectionModeApplication;
}
