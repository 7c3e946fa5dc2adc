/*
 * Keeps the registry's serial device map, whose values are named by device path and hold a COM
 * name. A second key remembers numbers by device path, so a device that comes back gets its old
 * COM number. ResolveSerialDevice turns a COM name into a device path. RegisterSerialDevice,
 * ScanSerialDevices and AssignSerialPort each change the map inside one write transaction. The
 * scan lists the device directory, drops entries of scanned families whose device is gone and
 * numbers the new ones in family order. During one change, PortNumbers holds the numbers in use
 * and the remembered ones, so that EnterNew picks a free number and keeps that state current for
 * the next device. ListSerialPorts merges both keys into one list sorted by number.
 */
#include "platform/serial/serial_device_map.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>

#include "platform/system_root.h"
#include "platform/win_errors.h"

namespace platform {

namespace {

// The device families a scan looks for, in the order they get numbers.
constexpr std::string_view kScannedPrefixes[] = {"rfcomm", "ttyUSB", "ttyACM", "ttyS"};
// The index of "ttyS" in kScannedPrefixes; it must follow that array's order.
constexpr size_t kUartFamily = 3;

// COM numbers go up to this; beyond, a device is left out of the map.
constexpr uint32_t kMaxComNumber = 255;

bool SameText(std::string_view a, std::string_view b) {
  // The lengths are compared first, so a prefix alone does not match.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool AllDigits(std::string_view text) {
  // Empty text fails, so a bare "COM" or "ttyUSB" does not count as numbered.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Family index and number of a scanned device name ("ttyUSB3" -> 1, 3);
// false for other names.
bool ScannedDevice(std::string_view name, size_t* family, unsigned long* number) {
  for (size_t i = 0; i < std::size(kScannedPrefixes); ++i) {
    const std::string_view prefix = kScannedPrefixes[i];
    // min keeps substr from throwing when the name is shorter than the prefix.
    const std::string_view digits = name.substr(std::min(prefix.size(), name.size()));
    // For example "ttyUSB3" gives family 1, number 3, while "ttySAC0" matches no family; at most
    // nine digits keep stoul within an unsigned long.
    if (name.substr(0, prefix.size()) == prefix && AllDigits(digits) && digits.size() < 10) {
      *family = i;
      *number = std::stoul(std::string(digits));
      return true;
    }
  }
  return false;
}

// Most machines have device files for UARTs that are not fitted; the
// kernel gives those the port type 0 (unknown).
bool IsUnfittedUart(const std::string& name) {
  std::ifstream type("/sys/class/tty/" + name + "/type");
  std::string text;
  // A missing or unreadable type file counts as fitted; only an exact "0" marks a UART as
  // unfitted.
  return type && std::getline(type, text) && text == "0";
}

// The values of `key`; a key that does not exist yet holds none.
uint32_t ReadValues(RegistryStore& store, std::string_view key, std::vector<RegistryValue>* values) {
  values->clear();
  const uint32_t result = store.EnumValues(key, values);
  // A key that is missing reads as empty rather than as an error.
  return result == kErrorFileNotFound ? kErrorSuccess : result;
}

// Remembered numbers by device path.
uint32_t ReadRemembered(RegistryStore& store, std::map<std::string, uint32_t>* remembered) {
  std::vector<RegistryValue> values;
  const uint32_t result = ReadValues(store, kSerialPortNumbersKey, &values);
  for (const auto& value : values) {
    // Entries that are not Dword, or that hold 0, are skipped, since 0 means no number.
    if (value.type == RegistryValueType::Dword && value.dword > 0) (*remembered)[value.name] = value.dword;
  }
  return result;
}

// The entries of the map and the remembered numbers, read together.
uint32_t ReadMapAndRemembered(RegistryStore& store, std::vector<RegistryValue>* mapEntries,
                              std::map<std::string, uint32_t>* remembered) {
  const uint32_t result = ReadValues(store, kSerialDeviceMapKey, mapEntries);
  // The remembered numbers are read only when the map read succeeded.
  return result == kErrorSuccess ? ReadRemembered(store, remembered) : result;
}

uint32_t Remember(RegistryStore& store, std::string_view devicePath, uint32_t number) {
  // The key is created first because value writers never create keys.
  const uint32_t created = store.CreateKeyPath(kSerialPortNumbersKey);
  if (created != kErrorSuccess) return created;
  return store.SetDword(kSerialPortNumbersKey, devicePath, number);
}

std::string ComName(uint32_t number) {
  return "COM" + std::to_string(number);
}

// Numbering state of one change of the map: which numbers the map uses (and
// by whom) and which are remembered for some device.
class PortNumbers {
 public:
  PortNumbers(const std::vector<RegistryValue>& map, std::map<std::string, uint32_t> remembered)
      : m_remembered(std::move(remembered)) {
    for (const auto& value : map) {
      if (value.type != RegistryValueType::String) continue;
      const uint32_t number = ComPortNumber(value.text);
      // Entries whose text is no COM name give 0 and occupy no number.
      if (number != 0) m_inMap[number] = value.name;
    }
    // Remembered numbers stay reserved even while their device is absent, so new devices do not
    // take them.
    for (const auto& [path, number] : m_remembered) m_reserved.insert(number);
  }

  // The number a device newly entered into the map gets; 0 when none is left.
  uint32_t For(const std::string& devicePath) {
    const auto remembered = m_remembered.find(devicePath);
    // A device's remembered number is reused unless another device holds it in the map; then the
    // search below runs, skipping every mapped or reserved number.
    if (remembered != m_remembered.end() && !m_inMap.count(remembered->second)) return remembered->second;
    // The lowest free number from 1 to kMaxComNumber; 0 when every one is used.
    for (uint32_t number = 1; number <= kMaxComNumber; ++number) {
      if (!m_inMap.count(number) && !m_reserved.count(number)) return number;
    }
    return 0;
  }

  bool IsRemembered(const std::string& devicePath, uint32_t number) const {
    const auto found = m_remembered.find(devicePath);
    return found != m_remembered.end() && found->second == number;
  }

  // Keeps the state current, so the next device in the same change gets a different number.
  void Take(const std::string& devicePath, uint32_t number) {
    m_inMap[number] = devicePath;
    m_reserved.insert(number);
    m_remembered[devicePath] = number;
  }

 private:
  std::map<std::string, uint32_t> m_remembered;
  std::map<uint32_t, std::string> m_inMap;
  std::set<uint32_t> m_reserved;
};

// Enters `devicePath` under the number PortNumbers picks and remembers it.
uint32_t EnterNew(RegistryStore& store, PortNumbers& numbers, const std::string& devicePath,
                  uint32_t* number) {
  *number = numbers.For(devicePath);
  // Running out of COM numbers is reported as kErrorNotEnoughMemory.
  if (*number == 0) return kErrorNotEnoughMemory;
  uint32_t result = store.SetString(kSerialDeviceMapKey, devicePath, ComName(*number));
  // The remembered value is written only when it differs.
  if (result == kErrorSuccess && !numbers.IsRemembered(devicePath, *number)) {
    result = Remember(store, devicePath, *number);
  }
  if (result == kErrorSuccess) numbers.Take(devicePath, *number);
  return result;
}

}  // namespace

std::string_view WithoutDevicePrefix(std::string_view name) {
  constexpr std::string_view kPrefix = "\\\\.\\";
  // For example "\\.\COM7" becomes "COM7"; other names come back unchanged.
  return name.substr(0, kPrefix.size()) == kPrefix ? name.substr(kPrefix.size()) : name;
}

uint32_t ComPortNumber(std::string_view comName) {
  comName = WithoutDevicePrefix(comName);
  // 4 to 12 characters allow "COM" plus one to nine digits; "com12" gives 12, while "COM", "COM0"
  // and "COM256" give 0.
  if (comName.size() < 4 || comName.size() > 12 || !SameText(comName.substr(0, 3), "COM") ||
      !AllDigits(comName.substr(3))) {
    return 0;
  }
  const unsigned long number = std::stoul(std::string(comName.substr(3)));
  return number <= kMaxComNumber ? static_cast<uint32_t>(number) : 0;
}

std::filesystem::path SerialDeviceDirectory() {
  // Under an overridden system root the devices are looked for in its own dev folder.
  return SystemRootIsOverridden() ? SystemRoot() / "dev" : std::filesystem::path("/dev");
}

static uint32_t RegisterInMap(RegistryStore& store, std::string_view devicePath, std::string_view comName) {
  const uint32_t created = store.CreateKeyPath(kSerialDeviceMapKey);
  if (created != kErrorSuccess) return created;
  std::vector<RegistryValue> values;
  uint32_t result = ReadValues(store, kSerialDeviceMapKey, &values);
  if (result != kErrorSuccess) return result;
  // Any other device holding the same COM name loses its entry, so the name resolves to one
  // device; the device's own entry is overwritten by SetString.
  for (const auto& value : values) {
    if (value.type == RegistryValueType::String && SameText(value.text, comName) &&
        !SameText(value.name, devicePath)) {
      result = store.DeleteValue(kSerialDeviceMapKey, value.name);
      if (result != kErrorSuccess) return result;
    }
  }
  return store.SetString(kSerialDeviceMapKey, devicePath, comName);
}

uint32_t UnregisterSerialDevice(RegistryStore& store, std::string_view devicePath) {
  const uint32_t result = store.DeleteValue(kSerialDeviceMapKey, devicePath);
  // A missing entry counts as success, so unregistering twice is not an error.
  return result == kErrorFileNotFound ? kErrorSuccess : result;
}

uint32_t ResolveSerialDevice(RegistryStore& store, std::string_view name, std::string* devicePath) {
  const std::string_view port = WithoutDevicePrefix(name);
  // A name starting with "/" is taken as a device path as is, also after a "\\.\" prefix.
  if (!port.empty() && port.front() == '/') {
    *devicePath = std::string(port);
    return kErrorSuccess;
  }
  std::vector<RegistryValue> values;
  const uint32_t result = store.EnumValues(kSerialDeviceMapKey, &values);
  // A missing map key passes on as kErrorFileNotFound.
  if (result != kErrorSuccess) return result;
  for (const auto& value : values) {
    // The first entry in the enumeration's case-insensitive name order wins.
    if (value.type == RegistryValueType::String && SameText(value.text, port)) {
      *devicePath = value.name;
      return kErrorSuccess;
    }
  }
  return kErrorFileNotFound;
}

static uint32_t ScanInto(RegistryStore& store, const std::filesystem::path& deviceDirectory) {
  struct Found {
    size_t family;
    unsigned long number;
    std::string path;
  };
  std::vector<Found> present;
  std::error_code error;
  // The error_code form keeps an unreadable directory from throwing; the loop just ends.
  for (const auto& entry : std::filesystem::directory_iterator(deviceDirectory, error)) {
    Found found;
    const std::string name = entry.path().filename().string();
    if (ScannedDevice(name, &found.family, &found.number) &&
        !(found.family == kUartFamily && deviceDirectory == "/dev" && IsUnfittedUart(name))) {
      found.path = entry.path().string();
      present.push_back(std::move(found));
    }
  }
  // Checked only after the loop, since the error ends the iteration.
  if (error) return kErrorPathNotFound;
  // Sorted by family order, then by number: for example ttyUSB0 and ttyUSB1 come before ttyS0, so
  // new devices are numbered in that order.
  std::sort(present.begin(), present.end(), [](const Found& a, const Found& b) {
    return a.family != b.family ? a.family < b.family : a.number < b.number;
  });

  uint32_t result = store.CreateKeyPath(kSerialDeviceMapKey);
  if (result != kErrorSuccess) return result;
  std::vector<RegistryValue> values;
  std::map<std::string, uint32_t> remembered;
  result = ReadMapAndRemembered(store, &values, &remembered);
  if (result != kErrorSuccess) return result;

  std::set<std::string> mapped;
  std::vector<RegistryValue> kept;
  for (const auto& value : values) {
    const std::filesystem::path path(value.name);
    size_t family = 0;
    unsigned long number = 0;
    // Only entries for this directory with a scanned-family name are the scan's own; all other
    // entries are kept untouched.
    const bool scanned =
        path.parent_path() == deviceDirectory && ScannedDevice(path.filename().string(), &family, &number);
    if (!scanned) {
      kept.push_back(value);
      continue;
    }
    const uint32_t comNumber = value.type == RegistryValueType::String ? ComPortNumber(value.text) : 0;
    // A device mapped before numbers were remembered keeps its number too.
    if (comNumber != 0 && !remembered.count(value.name)) {
      result = Remember(store, value.name, comNumber);
      if (result != kErrorSuccess) return result;
      remembered[value.name] = comNumber;
    }
    const bool gone =
        std::none_of(present.begin(), present.end(), [&](const Found& f) { return f.path == value.name; });
    // A gone device loses its map entry, but its remembered number stays.
    if (gone) {
      result = store.DeleteValue(kSerialDeviceMapKey, value.name);
      if (result != kErrorSuccess) return result;
      continue;
    }
    mapped.insert(value.name);
    kept.push_back(value);
  }
  // The kept list includes the unmanaged entries, so their numbers stay taken.
  PortNumbers numbers(kept, std::move(remembered));
  for (const auto& device : present) {
    // A device already mapped keeps its entry and number.
    if (mapped.count(device.path)) continue;
    uint32_t number = 0;
    result = EnterNew(store, numbers, device.path, &number);
    if (result != kErrorSuccess) return result;
  }
  return kErrorSuccess;
}

static uint32_t AssignIn(RegistryStore& store, std::string_view devicePath, uint32_t* comNumber) {
  uint32_t result = store.CreateKeyPath(kSerialDeviceMapKey);
  if (result != kErrorSuccess) return result;
  std::vector<RegistryValue> values;
  std::map<std::string, uint32_t> remembered;
  result = ReadMapAndRemembered(store, &values, &remembered);
  if (result != kErrorSuccess) return result;
  for (const auto& value : values) {
    // Device names match case-insensitively.
    if (value.type != RegistryValueType::String || !SameText(value.name, devicePath)) continue;
    *comNumber = ComPortNumber(value.text);
    // A device already mapped to a COM name keeps it, and nothing is written.
    if (*comNumber != 0) return kErrorSuccess;
    // An entry under some other name: give the device a COM number instead.
    result = store.DeleteValue(kSerialDeviceMapKey, value.name);
    if (result != kErrorSuccess) return result;
  }
  // values may still hold an entry just deleted, but its text gives number 0, so it occupies
  // nothing.
  PortNumbers numbers(values, std::move(remembered));
  return EnterNew(store, numbers, std::string(devicePath), comNumber);
}

uint32_t ListSerialPorts(RegistryStore& store, std::vector<SerialPortEntry>* ports) {
  ports->clear();
  std::vector<RegistryValue> values;
  std::map<std::string, uint32_t> remembered;
  uint32_t result = ReadMapAndRemembered(store, &values, &remembered);
  if (result != kErrorSuccess) return result;
  std::set<uint32_t> inMap;
  for (const auto& value : values) {
    if (value.type != RegistryValueType::String) continue;
    SerialPortEntry entry;
    entry.number = ComPortNumber(value.text);
    // Entries whose text is no COM name are left out of the list.
    if (entry.number == 0) continue;
    entry.devicePath = value.name;
    entry.mapped = true;
    ports->push_back(std::move(entry));
    inMap.insert(ports->back().number);
  }
  // A remembered device is listed as not mapped unless its number is taken in the map; in that
  // case it is left out.
  for (const auto& [path, number] : remembered) {
    if (inMap.count(number)) continue;
    ports->push_back(SerialPortEntry{number, path, false, false});
  }
  for (auto& port : *ports) {
    std::error_code error;
    // A failed existence check counts as absent.
    port.present = std::filesystem::exists(port.devicePath, error);
  }
  // Ties on number are ordered by path, so the output order does not depend on the enumeration.
  std::sort(ports->begin(), ports->end(), [](const SerialPortEntry& a, const SerialPortEntry& b) {
    return a.number != b.number ? a.number < b.number : a.devicePath < b.devicePath;
  });
  return kErrorSuccess;
}

uint32_t RegisterSerialDevice(RegistryStore& store, std::string_view devicePath, std::string_view comName) {
  // One write transaction per change, so the read-modify-write does not interleave with another
  // process, and a failure midway leaves the map as it was.
  return store.WriteTransaction([&] { return RegisterInMap(store, devicePath, comName); });
}

uint32_t ScanSerialDevices(RegistryStore& store, const std::filesystem::path& deviceDirectory) {
  return store.WriteTransaction([&] { return ScanInto(store, deviceDirectory); });
}

uint32_t AssignSerialPort(RegistryStore& store, std::string_view devicePath, uint32_t* comNumber) {
  return store.WriteTransaction([&] { return AssignIn(store, devicePath, comNumber); });
}

}  // namespace platform
