/*
 * Maps a discovered phone onto a line configuration: sets the mode and push settings, then, for
 * WiFi or Bluetooth, the address or COM port, then the numbers, name and PIN. Mode display names
 * come from UiText. UseReachableHostname runs before ApplyDeviceToLine so that the hostname it
 * chooses is the one stored.
 */
#include "provider_ui/device_application.h"

#include "common/trace_log.h"
#include "provider/connection_mode.h"
#include "provider/line_configuration.h"

namespace {

constexpr uint32_t kPushTimeToLive = 20;

// The COM number of a port name: its decimal digits in order.
uint32_t PortNumberOf(const std::string& name) {
  // Digits anywhere in the name are concatenated, so "COM12" gives 12, while a name with no
  // digits, such as the single 0xFF manual name, gives 0.
  uint32_t number = 0;
  for (const char c : name) {
    if (c >= '0' && c <= '9') number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  return number;
}

}  // namespace

std::string ConnectionModeDisplayName(int mode, Language language) {
  switch (mode) {
    case kConnectionModeCloud:
      return UiText(TextId::kModeCloud, language);
    case kConnectionModeWiFi:
      return UiText(TextId::kModeWlan, language);
    case kConnectionModeApplication:
      return UiText(TextId::kModeStartApp, language);
    case kConnectionModeBluetooth:
      return UiText(TextId::kModeBluetooth, language);
    case kConnectionModeBluetoothHFP:
      return UiText(TextId::kModeBluetoothHandsfree, language);
    default:
      return {};
  }
}

void ApplyDeviceToLine(const DiscoveredDevice& device, Language language, LineConfiguration* config) {
  config->setConnectionMode(device.connectionType);
  PushConnectionSettings push = config->getPushSettings();
  // A Cloud device uses the ID the user typed on the cloud page; the other kinds use the ID their
  // announcement carried.
  push.UserID = device.connectionType == kDeviceKindCloud ? device.cloudIDTyped : device.cloudID;
  push.QueryPath = kDefaultQueryPath;
  push.PushTTL = kPushTimeToLive;
  config->setPushSettings(push);
  if (device.connectionType == kDeviceKindWifi) {
    WifiConnectionSettings wifi = config->getWifiSettings();
    wifi.Hostname = device.hostname;
    wifi.IPAddress = device.ipAddress;
    wifi.MACAddress = device.macAddress;
    wifi.DeviceInfo = device.model;
    if (wifi.Port == 0) wifi.Port = kDefaultPhoneAppPort;
    config->setWifiSettings(wifi);
  } else if (device.connectionType == kDeviceKindBluetooth) {
    BluetoothConnectionSettings bluetooth = config->getBluetoothSettings();
    bluetooth.BTSerialPort = PortNumberOf(device.comPortName);
    config->setBluetoothSettings(bluetooth);
  }
  config->setInCalledID(device.phoneNumber);
  config->setOutCallerID(device.phoneNumber);
  config->setLineName(device.model + " " + ConnectionModeDisplayName(device.connectionType, language));
  config->setUserPIN(device.pin);
}

void UseReachableHostname(DiscoveredDevice* device, const HostnameCheck& check) {
  if (device->connectionType != kDeviceKindWifi) return;
  // The check is not called for an empty name, and kinds other than WiFi return before anything is
  // traced.
  if (device->hostname.empty() || !check(device->hostname)) device->hostname = device->ipAddress;
  TraceStream(INFO) << "InstallSelectedDevice(): Hostname: " << device->hostname << std::endl;
}
