#pragma once

#include <cstdint>
#include <string>

// The bridge's stored settings with their defaults, under the machine's
// registry store. Read at start-up, written whenever one changes.
struct BridgeSettings {
  static constexpr const char* kKey = "Software\\Zentavrix\\Quorvanta\\BTHandsFreeProfile";
  static constexpr uint32_t kMaxHideAfterCallTime = 300;  // seconds

  std::string AdapterAddress;
  std::string ClientAddress;
  std::string ClientDeviceName;
  std::string ApplicationTitle;
  uint32_t Profile = 0;  // 0 hands-free, 1 audio gateway
  bool AutoConnectBluetooth = true;
  bool AlwaysOnTop = true;
  bool AudioConnected = false;  // audio mode: true on the PC, false on the phone
  bool ShowOnCall = true;
  bool HideAfterCall = true;
  uint32_t AlphaValueInactive = 70;  // percent
  uint32_t AutoConnectInterval = 60000;  // milliseconds
  uint32_t HideAfterCallTime = 5;  // seconds, 0 to kMaxHideAfterCallTime
  std::string AudioSink;    // the sound server's sink for the call, empty: the default
  std::string AudioSource;  // and its source (the microphone)

  // Reads every value; a missing one keeps its default.
  void Load();
  // Creates the key (each missing level of its path) and writes every
  // value; false when the key could not be made or a write failed.
  bool Save() const;
  // The debug area's "InitReg": the same as Save.
  bool InitRegistry() const;

  // A typed time outside 0 to 300 seconds becomes the nearest limit.
  void SetHideAfterCallTime(long long seconds);
};
