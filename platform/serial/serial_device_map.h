#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/registry_store.h"

// The serial device map: which device file stands behind each COM port
// name. Kept in the registry store under HARDWARE\DEVICEMAP\SERIALCOMM, one
// string value per port: value name the device path ("/dev/rfcomm0"), value
// data the COM name ("COM7"). Port enumeration reads the same key.
namespace platform {

inline constexpr std::string_view kSerialDeviceMapKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// "\\.\COM7" and "COM7" name the same port; returns the name without the
// device namespace prefix.
std::string_view WithoutDevicePrefix(std::string_view name);

// Enters `devicePath` as `comName` (replacing an entry of that path).
uint32_t RegisterSerialDevice(RegistryStore& store, std::string_view devicePath, std::string_view comName);

// The device path for a port name: "COM7" or "\\.\COM7" through the map
// (case-insensitive), a name starting with "/" as it stands.
// kErrorFileNotFound when the map has no such port.
uint32_t ResolveSerialDevice(RegistryStore& store, std::string_view name, std::string* devicePath);

// Brings the map up to date with the serial devices in `deviceDirectory`:
// rfcomm*, ttyUSB*, ttyACM* and ttyS* (in that order, then by number). A
// device already in the map keeps its COM name; a new one gets the lowest
// COM number not in use; entries of such devices that are gone are
// removed. Entries of other paths (registered by hand) stay untouched.
uint32_t ScanSerialDevices(RegistryStore& store, const std::filesystem::path& deviceDirectory = "/dev");

}  // namespace platform
