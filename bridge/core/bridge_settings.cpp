/*
 * Loads and saves the bridge's settings through CUtils config readers and writers under
 * BridgeSettings::kKey. Each field has a fixed value name and its default is passed to the reader.
 * Save creates the key path first and then writes every field. The hide-after-call time always
 * passes through its clamping setter.
 */
#include "bridge/core/bridge_settings.h"

#include <algorithm>

#include "common/trace_log.h"
#include "common/utils.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"

namespace {

bool ReadFlag(const char* name, bool defaultValue) {
  // A flag is stored as a DWORD, and any nonzero value reads as true, so 2 means on.
  return CUtils::ReadConfigDWORD(BridgeSettings::kKey, name, defaultValue ? 1 : 0) != 0;
}

}  // namespace

void BridgeSettings::Load() {
  const std::string key = kKey;
  AdapterAddress = CUtils::ReadConfigString(key, "AdapterAddress", "");
  ClientAddress = CUtils::ReadConfigString(key, "ClientAddress", "");
  ClientDeviceName = CUtils::ReadConfigString(key, "ClientDeviceName", "");
  ApplicationTitle = CUtils::ReadConfigString(key, "ApplicationTitle", "");
  Profile = CUtils::ReadConfigDWORD(key, "Profile", 0);
  AutoConnectBluetooth = ReadFlag("AutoConnectBluetooth", true);
  AlwaysOnTop = ReadFlag("AlwaysOnTop", true);
  AudioConnected = ReadFlag("AudioConnected", false);
  ShowOnCall = ReadFlag("ShowOnCall", true);
  HideAfterCall = ReadFlag("HideAfterCall", true);
  AlphaValueInactive = CUtils::ReadConfigDWORD(key, "AlphaValueInactive", 70);
  AutoConnectInterval = CUtils::ReadConfigDWORD(key, "AutoConnectInterval", 60000);
  // Passed through the setter, so an out-of-range stored value is clamped on load.
  SetHideAfterCallTime(CUtils::ReadConfigDWORD(key, "HideAfterCallTime", 5));
  AudioSink = CUtils::ReadConfigString(key, "AudioSink", "");
  AudioSource = CUtils::ReadConfigString(key, "AudioSource", "");
}

bool BridgeSettings::Save() const {
  const std::string key = kKey;
  // The value writers never create keys, and on a fresh system nothing else
  // makes this one: without it every setting would be lost.
  platform::RegistryStore store;
  if (const uint32_t error = store.CreateKeyPath(key); error != platform::kErrorSuccess) {
    TraceStream(ERROR) << "BridgeSettings::Save(): cannot create " << key << ": " << error << std::endl;
    return false;
  }
  // Combined with &= rather than &&, so every write is attempted even after an earlier one fails,
  // and the result is false if any failed.
  bool ok = CUtils::WriteConfigString(key, "AdapterAddress", AdapterAddress);
  ok &= CUtils::WriteConfigString(key, "ClientAddress", ClientAddress);
  ok &= CUtils::WriteConfigString(key, "ClientDeviceName", ClientDeviceName);
  ok &= CUtils::WriteConfigString(key, "ApplicationTitle", ApplicationTitle);
  ok &= CUtils::WriteConfigDWORD(key, "Profile", Profile);
  ok &= CUtils::WriteConfigDWORD(key, "AutoConnectBluetooth", AutoConnectBluetooth);
  ok &= CUtils::WriteConfigDWORD(key, "AlwaysOnTop", AlwaysOnTop);
  ok &= CUtils::WriteConfigDWORD(key, "AudioConnected", AudioConnected);
  ok &= CUtils::WriteConfigDWORD(key, "ShowOnCall", ShowOnCall);
  ok &= CUtils::WriteConfigDWORD(key, "HideAfterCall", HideAfterCall);
  ok &= CUtils::WriteConfigDWORD(key, "AlphaValueInactive", AlphaValueInactive);
  ok &= CUtils::WriteConfigDWORD(key, "AutoConnectInterval", AutoConnectInterval);
  ok &= CUtils::WriteConfigDWORD(key, "HideAfterCallTime", HideAfterCallTime);
  ok &= CUtils::WriteConfigString(key, "AudioSink", AudioSink);
  ok &= CUtils::WriteConfigString(key, "AudioSource", AudioSource);
  return ok;
}

bool BridgeSettings::InitRegistry() const { return Save(); }

void BridgeSettings::SetHideAfterCallTime(long long seconds) {
  // Clamped as long long before the cast, so typed values cannot wrap: -5 becomes 0, and 1000
  // becomes 300.
  HideAfterCallTime = static_cast<uint32_t>(std::clamp<long long>(seconds, 0, kMaxHideAfterCallTime));
}
