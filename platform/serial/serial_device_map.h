#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"

// The serial device map: which device file stands behind each COM port
// name. Kept in the registry store under HARDWARE\DEVICEMAP\SERIALCOMM, one
// string value per port: value name the device path ("/dev/rfcomm0"), value
// data the COM name ("COM7"). Port enumeration reads the same key.
//
// The map shows the devices that are there now. The number each device was
// given is remembered apart from it, under kSerialPortNumbersKey (value name
// the device path, a DWORD number), so a device that goes away and comes
// back, or is there again after a restart, gets its old COM name back and no
// other device ever takes it.
//
// Every change below is one transaction of the store, so processes that
// change the map at the same moment never pick the same number.
namespace platform {

inline constexpr std::string_view kSerialDeviceMapKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
inline constexpr std::string_view kSerialPortNumbersKey = "SYSTEM\\Zentavrix\\SerialPortNumbers";

// "\\.\COM7" and "COM7" name the same port; returns the name without the
// device namespace prefix.
std::string_view WithoutDevicePrefix(std::string_view name);

// The number of "COM7" (any case, with or without the device prefix); 0
// for anything else.
uint32_t ComPortNumber(std::string_view comName);

// Where the serial devices are looked for: "/dev", or "<root>/dev" while
// ZENTAVRIX_ROOT names the system root (so tests and trials place their own
// devices there).
std::filesystem::path SerialDeviceDirectory();

// Enters `devicePath` as `comName`, replacing the entry of that path and any
// other entry with that COM name (a port name stands for one device).
uint32_t RegisterSerialDevice(RegistryStore& store, std::string_view devicePath, std::string_view comName);

// Removes the entry of `devicePath` from the map (its number stays
// remembered). Success also when there was none.
uint32_t UnregisterSerialDevice(RegistryStore& store, std::string_view devicePath);

// The device path for a port name: "COM7" or "\\.\COM7" through the map
// (case-insensitive), a name starting with "/" as it stands.
// kErrorFileNotFound when the map has no such port.
uint32_t ResolveSerialDevice(RegistryStore& store, std::string_view name, std::string* devicePath);

// Brings the map up to date with the serial devices in `deviceDirectory`:
// rfcomm*, ttyUSB*, ttyACM* and ttyS* (in that order, then by number; in
// /dev only the ttyS* the kernel knows a UART behind). A
// device already in the map keeps its COM name; a new one gets its
// remembered number when that is free, else the lowest number neither in
// the map nor remembered for another device. Entries of such devices that
// are gone are removed from the map only. Entries of other paths
// (registered by hand) stay untouched.
uint32_t ScanSerialDevices(RegistryStore& store, const std::filesystem::path& deviceDirectory);

// The COM number of `devicePath`, entering it into the map first when it is
// not there (with its remembered number when free, else a new one, which is
// remembered).
uint32_t AssignSerialPort(RegistryStore& store, std::string_view devicePath, uint32_t* comNumber);

struct SerialPortEntry {
  uint32_t number = 0;  // the N of COMN
  std::string devicePath;
  bool mapped = false;   // in the map now (else only remembered)
  bool present = false;  // the device file exists
};

// Every port of the map and every remembered one, by number.
uint32_t ListSerialPorts(RegistryStore& store, std::vector<SerialPortEntry>* ports);

}  // namespace platform
