#pragma once

#include <optional>
#include <string>
#include <string_view>

// Kinds of phone the device search and the wizard deal with; the values are
// the connection modes the device is applied with.
enum DeviceKind : int {
  kDeviceKindCloud = 0,
  kDeviceKindWifi = 1,
  kDeviceKindBluetooth = 3,
};

// One phone found by the device search, made by hand, or typed on the
// wizard's cloud page. Texts missing from an announcement keep the defaults
// below.
struct DiscoveredDevice {
  bool manual = false;
  int connectionType = kDeviceKindWifi;
  std::string deviceType;  // "type"
  std::string cloudID = "?";
  std::string hostname = "?";
  std::string ipAddress = "-";
  std::string macAddress = "?";
  std::string ssid = "-";
  std::string model = "?";
  std::string phoneNumber = "?";
  std::string pinHash;      // lower-case hex SHA-256 of the phone's PIN
  std::string pin;          // typed in the PIN dialog
  std::string cloudIDTyped; // typed on the wizard's cloud page
  std::string comPortName;  // the probed port ("COM7"); kManualPortName for a manual record
};

// The port name of a record made by hand: a single byte 0xFF.
inline const std::string kManualPortName(1, '\xFF');

// The phone an announcement (one JSON object) describes, found by a search of
// `kind` (on `portName` for Bluetooth). nullopt when the text is no JSON
// object or has no "pinhash" text; *problem then says why.
std::optional<DiscoveredDevice> ParseAnnouncement(std::string_view json, int kind, const std::string& portName,
                                                  std::string* problem);

// The JSON announcement a phone sends for `device` (its texts, "pinhash"
// included); how the phone simulator announces itself.
std::string AnnouncementText(const DiscoveredDevice& device);

// A record for a phone the user adds by hand on a page of `kind`.
DiscoveredDevice MakeManualDevice(int kind);

// The row text of a device: model, " (", cloud ID, ")".
std::string DeviceRowText(const DiscoveredDevice& device);
