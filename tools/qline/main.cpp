// qline: lists the lines of the Android line provider and adds or changes
// them from the command line, through the provider's own line configuration,
// so a line set up here reads exactly as the provider reads it.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/standard_options.h"
#include "common/trace_log.h"
#include "platform/error_text.h"
#include "platform/registry_store.h"
#include "platform/serial/serial_device_map.h"
#include "platform/win_errors.h"
#include "provider/connection_mode.h"
#include "provider/line_configuration.h"
#include "tools/qline/line_edit.h"
#include "tools/qline/pin_input.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

// The Wi-Fi port that add writes when --port is not given; set keeps the stored port instead.
constexpr uint32_t kDefaultPort = 6000;

constexpr cli::ProgramText kProgram{
    "qline",
    "Usage:\n"
    "  qline list                         the configured lines\n"
    "  qline add --name NAME --wifi HOST|IP [--port 6000] [--cloud-fallback on|off]\n"
    "  qline add --name NAME --application PATH [--parameters TEXT] [--cloud-fallback on|off]\n"
    "  qline add --name NAME --bluetooth COM|DEVICE [--cloud-fallback on|off]\n"
    "                                     adds a line; prints its number\n"
    "  qline set N [--name NAME] [--wifi HOST|IP] [--port PORT] [--application PATH]\n"
    "              [--parameters TEXT] [--bluetooth COM|DEVICE] [--cloud-fallback on|off]\n"
    "                                     changes line N (0 is the first)\n"
    "  qline ports                        the serial ports: COM name, device, present\n"
    "  qline pin N                        stores line N's PIN, read from QLINE_PIN or\n"
    "                                     one line of standard input (never an argument)\n"
    "  qline pin N --clear                removes line N's PIN\n",
    "--wifi with a dotted IPv4 address connects to that address; anything else is\n"
    "a host name resolved at each connect. In --parameters, # stands for the number.\n"
    "--bluetooth takes the COM port of the phone's serial link (7 or COM7) or its\n"
    "device (/dev/rfcomm0), which then keeps the COM number qline ports shows.\n"
    "The provider must be installed first (tapictl providers add quorvanta.tsp).\n"
    "Exit status: 0 done, 1 failed, 2 usage.\n"};

int Usage(const std::string& problem) {
  return cli::UsageError(kProgram, problem);
}

int Failed(const std::string& problem) {
  std::cerr << "qline: " << problem << "\n";
  return kExitFailed;
}

// Empty when the provider's key is there to hold lines; else what to tell.
// A store that cannot be read is said to be so, never taken for an empty one.
std::string ProviderProblem(platform::RegistryAccess access) {
  platform::RegistryStore store(access);
  std::error_code missing;
  // The store counts as absent only when it did not open, its database file does not exist, and
  // that check raised no error. A file that exists but will not open, or whose existence cannot be
  // checked, is reported as an open problem.
  const bool noStore =
      !store.IsOpen() && !std::filesystem::exists(platform::RegistryDatabasePath(), missing) && !missing;
  if (!store.IsOpen() && !noStore) return "cannot open the " + store.OpenProblem();
  // An absent store is treated like a missing provider key, so both give the install hint.
  const uint32_t error = noStore ? platform::kErrorFileNotFound : store.OpenKey(ProviderKeyPath());
  if (error == platform::kErrorFileNotFound) {
    return "the Android line provider is not installed (no key " + ProviderKeyPath() +
           "); install it first: tapictl providers add quorvanta.tsp";
  }
  if (error != platform::kErrorSuccess) {
    return "cannot read the registry store " + platform::RegistryDatabasePath().string() + ": " +
           platform::ErrorMessageText(error);
  }
  return {};
}

// "NumLines" of the provider key into *count (0 when absent), or the store's
// error.
uint32_t ReadLineCount(platform::RegistryStore& store, uint32_t* count) {
  platform::RegistryValue value;
  // A missing NumLines value means no line was ever added: the count is 0 and the call succeeds.
  // Other errors leave *count untouched.
  const uint32_t error = store.GetValue(ProviderKeyPath(), "NumLines", &value);
  if (error == platform::kErrorFileNotFound) {
    *count = 0;
    return platform::kErrorSuccess;
  }
  if (error == platform::kErrorSuccess) *count = value.dword;
  return error;
}

// The number of lines, or nullopt with the reason in *problem.
std::optional<uint32_t> LineCount(std::string* problem) {
  platform::RegistryStore store(platform::RegistryAccess::kReadOnly);
  uint32_t count = 0;
  // Read-only, so listing lines and checking a line number need no write access. A store that did
  // not open gets kErrorInvalidHandle and its own open-problem text.
  const uint32_t error = store.IsOpen() ? ReadLineCount(store, &count) : platform::kErrorInvalidHandle;
  if (error == platform::kErrorSuccess) return count;
  *problem = store.IsOpen() ? "cannot read the number of lines: " + platform::ErrorMessageText(error)
                            : "cannot open the " + store.OpenProblem();
  return std::nullopt;
}

// The line number N of a command line; false when it is not a number.
bool ParseLineIndex(const std::string& text, uint32_t* index) {
  // At most nine digits keeps the value below 10^9, inside uint32_t and within stoul's range; "-1"
  // and "1x" fail the digit test.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *index = static_cast<uint32_t>(std::stoul(text));
  return true;
}

// Saves `config` and checks, by loading it afresh, that everything arrived:
// the configuration traces a failed write but does not report it.
bool SaveAndConfirm(LineConfiguration& config) {
  config.SaveToRegistry();
  // A separate configuration with the same internal line ID reads the registry, not the values
  // still held in `config`.
  LineConfiguration stored(config.getInternalLineID());
  stored.LoadFromRegistry();
  return SameSettings(config, stored);
}

std::string AddressText(const LineConfiguration& config) {
  switch (config.getConnectionMode()) {
    case kConnectionModeWiFi: {
      const WifiConnectionSettings wifi = config.getWifiSettings();
      const std::string& host =
          wifi.TcpConnectionMode == kTcpConnectionHostname ? wifi.Hostname : wifi.IPAddress;
      return (host.empty() ? "(no address)" : host) + ":" + std::to_string(wifi.Port);
    }
    case kConnectionModeApplication: {
      const AppConnectionSettings app = config.getAppSettings();
      return app.AppParams.empty() ? app.AppPath : app.AppPath + " " + app.AppParams;
    }
    case kConnectionModeCloud:
      return config.getPushSettings().UserID;
    case kConnectionModeBluetooth:
      return "COM" + std::to_string(config.getBluetoothSettings().BTSerialPort);
    // Any other mode shows the Bluetooth phone address stored in the configuration.
    default:
      return config.getBluetoothSettings().BTPhoneAddress;
  }
}

// Turns a --bluetooth device path into the COM number the serial device map
// gives it; false (reported) when the map cannot be changed.
bool ResolveBluetoothDevice(LineEdit* edit) {
  if (!edit->bluetoothDevice) return true;
  platform::RegistryStore store;
  uint32_t number = 0;
  const uint32_t result = platform::AssignSerialPort(store, *edit->bluetoothDevice, &number);
  if (result != platform::kErrorSuccess) {
    std::cerr << "qline: cannot enter " << *edit->bluetoothDevice
              << " into the serial device map: " << platform::ErrorMessageText(result) << "\n";
    return false;
  }
  // A missing device is only a note: the map entry is made anyway and the line is saved with its
  // number.
  if (!std::filesystem::exists(*edit->bluetoothDevice)) {
    std::cerr << "qline: note: " << *edit->bluetoothDevice << " does not exist now; the line uses COM"
              << number << " once it does\n";
  }
  edit->bluetoothPort = number;
  return true;
}

int Ports() {
  platform::RegistryStore store;
  // Listed as the provider would find them now.
  const uint32_t scanned = platform::ScanSerialDevices(store, platform::SerialDeviceDirectory());
  if (scanned != platform::kErrorSuccess && scanned != platform::kErrorPathNotFound) {
    return Failed("cannot update the serial device map: " + platform::ErrorMessageText(scanned));
  }
  std::vector<platform::SerialPortEntry> ports;
  const uint32_t listed = platform::ListSerialPorts(store, &ports);
  if (listed != platform::kErrorSuccess)
    return Failed("cannot read the serial device map: " + platform::ErrorMessageText(listed));
  if (ports.empty()) {
    std::cout << "No serial ports found.\n";
    return kExitOk;
  }
  // The DEVICE column is as wide as its longest entry and at least as wide as its heading. PORT is
  // fixed at seven characters, enough for "COM255".
  std::size_t width = std::string("DEVICE").size();
  for (const auto& port : ports) width = std::max(width, port.devicePath.size());
  std::printf("%-7s %-*s %s\n", "PORT", static_cast<int>(width), "DEVICE", "PRESENT");
  for (const auto& port : ports) {
    std::printf("%-7s %-*s %s\n", ("COM" + std::to_string(port.number)).c_str(), static_cast<int>(width),
                port.devicePath.c_str(), port.present ? "yes" : "no");
  }
  return kExitOk;
}

int List() {
  std::string problem;
  const std::optional<uint32_t> lines = LineCount(&problem);
  if (!lines) return Failed(problem);
  const uint32_t count = *lines;
  if (count == 0) {
    std::cout << "No lines configured (qline add adds one).\n";
    return kExitOk;
  }
  struct Row {
    std::string cells[5];
  };
  // The heading row goes through the same width pass, so each column is at least as wide as its
  // title.
  std::vector<Row> rows = {{{"LINE", "NAME", "MODE", "ADDRESS", "PIN"}}};
  for (uint32_t index = 0; index < count; ++index) {
    LineConfiguration config(index);
    config.LoadFromRegistry();
    // The PIN itself is never shown, only whether one is stored.
    rows.push_back({{std::to_string(index), config.getLineName(),
                     std::string(ConnectionModeName(config.getConnectionMode())), AddressText(config),
                     config.getUserPIN().empty() ? "none" : "set"}});
  }
  // Only the first four columns are padded, each cell followed by spaces up to its column's width
  // plus two: "0" under "LINE" gets 4 - 1 + 2 = 5. The PIN column ends the line unpadded.
  size_t widths[4] = {};
  for (const Row& row : rows) {
    for (size_t column = 0; column < 4; ++column)
      widths[column] = std::max(widths[column], row.cells[column].size());
  }
  for (const Row& row : rows) {
    for (size_t column = 0; column < 4; ++column) {
      std::cout << row.cells[column] << std::string(widths[column] - row.cells[column].size() + 2, ' ');
    }
    std::cout << row.cells[4] << "\n";
  }
  return kExitOk;
}

int Add(const std::vector<std::string>& options) {
  LineEdit edit;
  std::string problem;
  if (!ParseLineEdit(options, &edit, &problem)) return Usage(problem);
  // Checks run in order: options, then --name, then a connection kind, then options that belong to
  // another kind. Only after all of them is the registry touched.
  if (!edit.name) return Usage("add needs --name");
  if (!edit.wifiAddress && !edit.appPath && !edit.bluetoothPort && !edit.bluetoothDevice) {
    return Usage("add needs --wifi, --application or --bluetooth");
  }
  // --port is checked before the default fills it in below, so only a port the user gave must
  // belong to a --wifi line. Every added line then carries a Wi-Fi port.
  if (edit.port && !edit.wifiAddress) return Usage("--port belongs to a --wifi line");
  if (edit.appParams && !edit.appPath) return Usage("--parameters belongs to an --application line");
  if (problem = ProviderProblem(platform::RegistryAccess::kReadWrite); !problem.empty())
    return Failed(problem);
  // The device is resolved before the transaction, so the serial device map is written even if
  // adding the line then fails.
  if (!ResolveBluetoothDevice(&edit)) return kExitFailed;

  // Choosing the number, writing the line and counting it are one
  // transaction: adds running at once get distinct numbers, and a line is
  // counted only once it is complete, so the provider never enumerates a
  // half-written one. A fresh configuration, not one loaded from a key a
  // removed line may have left behind: every value is written, and the line
  // gets a permanent line identifier of its own.
  if (!edit.port) edit.port = kDefaultPort;
  platform::RegistryStore store;
  uint32_t index = 0;
  std::unique_ptr<LineConfiguration> config;
  const uint32_t error = store.WriteTransaction([&] {
    uint32_t result = ReadLineCount(store, &index);
    // Any error returned here leaves the lambda before NumLines is raised.
    if (result != platform::kErrorSuccess) return result;
    config = std::make_unique<LineConfiguration>(index);
    ApplyLineEdit(edit, config.get());
    result = config->SaveToStore(store);
    if (result != platform::kErrorSuccess) return result;
    return store.SetDword(ProviderKeyPath(), "NumLines", index + 1);
  });
  if (error != platform::kErrorSuccess) {
    // When the store never opened, its open problem says more than the error code.
    return Failed("could not add the line: " + (store.IsOpen() ? platform::ErrorMessageText(error)
                                                               : "cannot open the " + store.OpenProblem()));
  }
  // Sixteen bytes hold "0x", up to eight hex digits of a 32-bit value and the terminator.
  char permanent[16];
  std::snprintf(permanent, sizeof permanent, "0x%x", static_cast<unsigned>(config->getPermanentLineID()));
  std::cout << "Added line " << index << " \"" << config->getLineName() << "\" (permanent line ID "
            << permanent << ")\n";
  return kExitOk;
}

// Line N of `args[1]` when it exists; otherwise the exit status to return.
bool ExistingLine(const std::vector<std::string>& args, uint32_t* index, int* exitCode) {
  if (args.size() < 2 || !ParseLineIndex(args[1], index)) {
    *exitCode = Usage(args[0] + " needs a line number (see qline list)");
    return false;
  }
  // Read-write, as set and pin both go on to save; the count is read only when the provider check
  // passed.
  std::string problem = ProviderProblem(platform::RegistryAccess::kReadWrite);
  const std::optional<uint32_t> lines = problem.empty() ? LineCount(&problem) : std::nullopt;
  if (!lines) {
    *exitCode = Failed(problem);
    return false;
  }
  const uint32_t count = *lines;
  // Indexes start at 0, so with 3 lines the valid ones are 0, 1 and 2.
  if (*index >= count) {
    *exitCode = Failed("no line " + args[1] + " (" + std::to_string(count) + " configured; see qline list)");
    return false;
  }
  return true;
}

int Set(const std::vector<std::string>& args) {
  LineEdit edit;
  std::string problem;
  // Options are parsed from args[2] on, before the line number is checked, so a bad option is a
  // usage error even for a line that does not exist. With fewer than two arguments, ExistingLine
  // reports the missing number.
  if (args.size() >= 2 && !ParseLineEdit({args.begin() + 2, args.end()}, &edit, &problem))
    return Usage(problem);
  if (args.size() == 2) return Usage("set needs at least one option to change");
  uint32_t index = 0;
  int exitCode = kExitOk;
  if (!ExistingLine(args, &index, &exitCode)) return exitCode;
  if (!ResolveBluetoothDevice(&edit)) return kExitFailed;
  LineConfiguration config(index);
  // Loaded first, so every setting the edit leaves empty keeps its stored value.
  config.LoadFromRegistry();
  ApplyLineEdit(edit, &config);
  if (!SaveAndConfirm(config)) return Failed("could not write line " + args[1]);
  std::cout << "Changed line " << index << " \"" << config.getLineName() << "\"\n";
  return kExitOk;
}

int Pin(const std::vector<std::string>& args) {
  // Only "pin N" or "pin N --clear" is accepted; the PIN never comes from an argument.
  if (args.size() > 3 || (args.size() == 3 && args[2] != "--clear")) {
    return Usage("pin takes only a line number and --clear; the PIN comes from QLINE_PIN or standard input");
  }
  const bool clear = args.size() == 3;
  uint32_t index = 0;
  int exitCode = kExitOk;
  if (!ExistingLine(args, &index, &exitCode)) return exitCode;
  std::string pin;
  if (!clear) {
    // Either a PIN, or the reason there is none in `problem`.
    PinInput input = ReadPin();
    if (!input.pin) return Failed(input.problem);
    pin = std::move(*input.pin);
  }
  LineConfiguration config(index);
  config.LoadFromRegistry();
  // Clearing stores an empty PIN, which list shows as none.
  config.setUserPIN(std::move(pin));
  if (!SaveAndConfirm(config)) return Failed("could not store the PIN of line " + args[1]);
  std::cout << (clear ? "Removed the PIN of line " : "Stored the PIN of line ") << index << "\n";
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // The provider's configuration traces to standard output; qline reports
  // for itself and keeps its output for the user.
  for (int level = 0; level < kTraceLevelCount; ++level) SetTraceLevel(level, false);

  // Help and version options are answered before any command, and their answer is the exit status.
  if (const auto answered = cli::AnswerHelpOrVersion(kProgram, argc, argv)) return *answered;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("missing command");
  const std::string& command = args[0];
  if (command == "help") return cli::ShowHelp(kProgram);
  if (command == "list") {
    if (args.size() != 1) return Usage("list takes no arguments");
    // The provider is checked first, so a missing provider gives the install hint rather than an
    // empty list.
    if (std::string problem = ProviderProblem(platform::RegistryAccess::kReadOnly); !problem.empty()) {
      return Failed(problem);
    }
    return List();
  }
  if (command == "ports") {
    // ports needs no provider key; it reads and updates only the serial device map.
    if (args.size() != 1) return Usage("ports takes no arguments");
    return Ports();
  }
  // add has no line number, so it gets only the options. set and pin get the whole list, as
  // args[1] is their line number and args[0] names the command in messages.
  if (command == "add") return Add({args.begin() + 1, args.end()});
  if (command == "set") return Set(args);
  if (command == "pin") return Pin(args);
  return Usage("unknown command \"" + command + "\"");
}
