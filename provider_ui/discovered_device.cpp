/*
 * Converts between JSON phone announcements and DiscoveredDevice records with jansson. The
 * kMembers table pairs each JSON key with a string member, so parsing and AnnouncementText read
 * and write the same set of fields; a field added to the table is added in both directions.
 */
#include "provider_ui/discovered_device.h"

#include <jansson.h>

#include <memory>

namespace {

// Lets JsonPtr release a jansson value by dropping its reference.
struct JsonDeleter {
  void operator()(json_t* value) const { json_decref(value); }
};
using JsonPtr = std::unique_ptr<json_t, JsonDeleter>;

// The member `name` when it is a JSON string; `field` keeps its value else.
void TakeText(json_t* object, const char* name, std::string* field) {
  json_t* member = json_object_get(object, name);
  // The explicit length keeps strings with embedded NUL bytes whole.
  if (json_is_string(member)) *field = std::string(json_string_value(member), json_string_length(member));
}

struct Member {
  const char* name;
  std::string DiscoveredDevice::*field;
};

constexpr Member kMembers[] = {
    {"type", &DiscoveredDevice::deviceType},       {"cloudid", &DiscoveredDevice::cloudID},
    {"hostname", &DiscoveredDevice::hostname},     {"ipaddress", &DiscoveredDevice::ipAddress},
    {"macaddress", &DiscoveredDevice::macAddress}, {"ssid", &DiscoveredDevice::ssid},
    {"model", &DiscoveredDevice::model},           {"phonenumber", &DiscoveredDevice::phoneNumber},
    {"pinhash", &DiscoveredDevice::pinHash},
};

}  // namespace

std::optional<DiscoveredDevice> ParseAnnouncement(std::string_view json, int kind, const std::string& portName,
                                                  std::string* problem) {
  json_error_t error{};
  JsonPtr root(json_loadb(json.data(), json.size(), 0, &error));
  if (!root) {
    *problem = "JSON Error!\r\n  Column: " + std::to_string(error.column) + " Line: " + std::to_string(error.line) +
               " Position: " + std::to_string(error.position) + " Source: " + error.source + " Text: " + error.text;
    return std::nullopt;
  }
  if (!json_is_object(root.get())) {
    *problem = "not a JSON object";
    return std::nullopt;
  }
  // Only pinhash is required; every other member is optional, and a non-string value keeps the
  // member's default, so "model": 5 leaves "?".
  if (!json_is_string(json_object_get(root.get(), "pinhash"))) {
    *problem = "no pinhash";
    return std::nullopt;
  }
  DiscoveredDevice device;
  device.connectionType = kind;
  for (const Member& member : kMembers) TakeText(root.get(), member.name, &(device.*member.field));
  // Only a Bluetooth search sets the port; for the other kinds comPortName stays empty.
  if (kind == kDeviceKindBluetooth) device.comPortName = portName;
  return device;
}

std::string AnnouncementText(const DiscoveredDevice& device) {
  JsonPtr root(json_object());
  for (const Member& member : kMembers) {
    const std::string& value = device.*member.field;
    json_object_set_new(root.get(), member.name, json_stringn(value.data(), value.size()));
  }
  // JSON_PRESERVE_ORDER keeps the kMembers order, so the text starts with "type"; json_dumps
  // returns a malloc'd buffer, freed below, or null, which gives an empty string.
  char* dumped = json_dumps(root.get(), JSON_COMPACT | JSON_PRESERVE_ORDER);
  std::string text = dumped != nullptr ? dumped : "";
  free(dumped);
  return text;
}

DiscoveredDevice MakeManualDevice(int kind) {
  DiscoveredDevice device;
  device.manual = true;
  device.connectionType = kind;
  device.cloudID.clear();
  device.hostname.clear();
  device.ipAddress.clear();
  device.macAddress.clear();
  device.ssid.clear();
  device.phoneNumber.clear();
  device.model = "Android Phone";
  device.comPortName = kManualPortName;
  return device;
}

std::string DeviceRowText(const DiscoveredDevice& device) {
  return device.model + " (" + device.cloudID + ")";
}
