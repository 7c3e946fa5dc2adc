/*
 * Turns qline's option pairs into a LineEdit, applies one to a LineConfiguration, and compares two
 * configurations. ParseLineEdit checks each value and that at most one connection kind is named.
 * ApplyLineEdit writes only the members that are set, reading the Wi-Fi, application and Bluetooth
 * settings blocks, changing them and writing them back. SameSettings compares a fixed tuple of
 * getters taken from both configurations.
 */
#include "tools/qline/line_edit.h"

#include <cerrno>
#include <cstdlib>
#include <tuple>

#include "platform/serial/serial_device_map.h"
#include "provider/connection_mode.h"
#include "provider/line_configuration.h"
#include "provider/wifi_connection.h"

namespace {

// The five-digit cap keeps strtoul far from overflow before the range check: "70000" passes the
// digit test and fails the range, "0" fails too, and "+80" or " 80" fail the digit test.
bool ParsePort(const std::string& text, uint32_t* port) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5)
    return false;
  const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return false;
  *port = static_cast<uint32_t>(value);
  return true;
}

// The settings are compared as one tuple, so == checks them element by element. The Wi-Fi address
// mode, host name and IP address, the PIN and the permanent line ID are among them.
auto ComparedSettings(const LineConfiguration& config) {
  const WifiConnectionSettings wifi = config.getWifiSettings();
  const AppConnectionSettings app = config.getAppSettings();
  const uint32_t serialPort = config.getBluetoothSettings().BTSerialPort;
  return std::make_tuple(serialPort, config.getLineName(), config.getInCalledIDName(),
                         config.getOutCallerIDName(), config.getPermanentLineID(), config.getConnectionMode(),
                         config.getCloudFallBack(), config.getUserPIN(), wifi.TcpConnectionMode,
                         wifi.Hostname, wifi.IPAddress, wifi.Port, app.AppPath, app.AppParams);
}

}  // namespace

bool ParseLineEdit(const std::vector<std::string>& args, LineEdit* edit, std::string* problem) {
  // Options whose value names something and so cannot be empty.
  const struct {
    const char* option;
    std::optional<std::string> LineEdit::*member;
    const char* what;
  } kNamingOptions[] = {
      {"--name", &LineEdit::name, "a non-empty name"},
      {"--wifi", &LineEdit::wifiAddress, "a host name or IPv4 address"},
      {"--application", &LineEdit::appPath, "a program path"},
  };
  // Arguments come in option, value pairs; a repeated option overwrites the earlier value.
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string& option = args[i];
    // A trailing lone word: ["--name"] gives "--name needs a value", ["foo"] gives "unexpected
    // argument".
    if (i + 1 >= args.size()) {
      *problem =
          option.rfind("--", 0) == 0 ? option + " needs a value" : "unexpected argument \"" + option + "\"";
      return false;
    }
    const std::string& value = args[i + 1];
    bool known = false;
    for (const auto& naming : kNamingOptions) {
      if (option != naming.option) continue;
      if (value.empty()) {
        *problem = option + " needs " + naming.what;
        return false;
      }
      // Pointer to member: writes the value into the LineEdit member that this table row names.
      edit->*naming.member = value;
      known = true;
    }
    if (known) continue;
    if (option == "--port") {
      uint32_t port = 0;
      if (!ParsePort(value, &port)) {
        *problem = "bad port \"" + value + "\" (1 to 65535)";
        return false;
      }
      edit->port = port;
    } else if (option == "--bluetooth") {
      // A leading slash marks a device path, which the caller resolves later; it skips the number
      // checks.
      if (!value.empty() && value.front() == '/') {
        edit->bluetoothDevice = value;
        continue;
      }
      // Up to three digits is a plain number, so stoul cannot overflow: "7" gives 7, while "999"
      // gives 999 and is rejected below. Anything else, such as "COM7", goes to ComPortNumber.
      const bool digits =
          !value.empty() && value.size() <= 3 && value.find_first_not_of("0123456789") == std::string::npos;
      const uint32_t number =
          digits ? static_cast<uint32_t>(std::stoul(value)) : platform::ComPortNumber(value);
      if (number < 1 || number > 255) {
        *problem = "--bluetooth takes a COM port number (1 to 255, or COM1 ...) or a device path, not \"" +
                   value + "\"";
        return false;
      }
      edit->bluetoothPort = number;
    } else if (option == "--parameters") {
      edit->appParams = value;
    } else if (option == "--cloud-fallback") {
      if (value != "on" && value != "off") {
        *problem = "--cloud-fallback takes on or off, not \"" + value + "\"";
        return false;
      }
      edit->cloudFallBack = value == "on";
    } else {
      *problem = "unknown option \"" + option + "\"";
      return false;
    }
  }
  // Checked after all pairs, so option order does not matter: "--wifi h --bluetooth 7" fails here.
  // Whether any kind is named at all is left to the caller.
  const bool bluetooth = edit->bluetoothPort || edit->bluetoothDevice;
  if ((edit->wifiAddress ? 1 : 0) + (edit->appPath ? 1 : 0) + (bluetooth ? 1 : 0) > 1) {
    *problem = "a line is one of --wifi, --application and --bluetooth";
    return false;
  }
  return true;
}

void ApplyLineEdit(const LineEdit& edit, LineConfiguration* config) {
  if (edit.name) {
    config->setLineName(*edit.name);
    config->setInCalledIDName(*edit.name);
    config->setOutCallerIDName(*edit.name);
  }
  // The Wi-Fi block is written back even without --wifi, since --port alone changes it.
  WifiConnectionSettings wifi = config->getWifiSettings();
  // Parsing lets at most one of --wifi, --application and --bluetooth through, so at most one
  // setConnectionMode call below runs.
  if (edit.wifiAddress) {
    config->setConnectionMode(kConnectionModeWiFi);
    SetWifiAddress(&wifi, *edit.wifiAddress);
  }
  if (edit.port) wifi.Port = *edit.port;
  config->setWifiSettings(wifi);
  AppConnectionSettings app = config->getAppSettings();
  if (edit.appPath) {
    config->setConnectionMode(kConnectionModeApplication);
    app.AppPath = *edit.appPath;
  }
  if (edit.appParams) app.AppParams = *edit.appParams;
  config->setAppSettings(app);
  if (edit.cloudFallBack) config->setCloudFallBack(*edit.cloudFallBack);
  // Only bluetoothPort is read; a device path must already have been resolved into it, or the
  // Bluetooth settings stay as they are.
  if (edit.bluetoothPort) {
    config->setConnectionMode(kConnectionModeBluetooth);
    BluetoothConnectionSettings bluetooth = config->getBluetoothSettings();
    bluetooth.BTSerialPort = *edit.bluetoothPort;
    config->setBluetoothSettings(bluetooth);
  }
}

// Equal only when every element of both tuples matches; one differing setting, such as a PIN that
// was not stored, makes it false.
bool SameSettings(const LineConfiguration& wanted, const LineConfiguration& stored) {
  return ComparedSettings(wanted) == ComparedSettings(stored);
}
