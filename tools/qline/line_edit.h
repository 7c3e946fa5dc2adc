#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class LineConfiguration;

// The settings qline changes on a line, as given on its command line. Every
// member left empty keeps the line's current value.
struct LineEdit {
  std::optional<std::string> name;         // --name
  std::optional<std::string> wifiAddress;  // --wifi: host name or dotted IPv4 address
  std::optional<uint32_t> port;            // --port
  std::optional<std::string> appPath;      // --application
  std::optional<std::string> appParams;    // --parameters
  std::optional<bool> cloudFallBack;       // --cloud-fallback on|off
  // --bluetooth: the COM port number (N or COMN) of the phone's serial link,
  // or a device path, which the caller turns into the number the serial
  // device map gives it.
  std::optional<uint32_t> bluetoothPort;
  std::optional<std::string> bluetoothDevice;
};

// Reads the options in `args`; on a bad option returns false with the reason
// in `*problem`.
bool ParseLineEdit(const std::vector<std::string>& args, LineEdit* edit, std::string* problem);

// Applies `edit` to `config` the way the phone settings dialog does: the name
// is also the line's own caller and called name, --wifi, --application and
// --bluetooth (bluetoothPort; bluetoothDevice must have been resolved into
// it) switch the connection mode, and a dotted IPv4 address selects the static
// address mode while anything else is a host name for the transport to
// resolve (its last resolved address is dropped with the old name).
void ApplyLineEdit(const LineEdit& edit, LineConfiguration* config);

// Whether `stored` (loaded afresh) holds every setting of `wanted` that qline
// shows or changes, the PIN included: how qline tells a save that reached
// the registry from one that failed on the way.
bool SameSettings(const LineConfiguration& wanted, const LineConfiguration& stored);
