#include "platform/serial/serial_device_map.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "platform/win_errors.h"

namespace platform {

namespace {

// The device families a scan looks for, in the order they get numbers.
constexpr std::string_view kScannedPrefixes[] = {"rfcomm", "ttyUSB", "ttyACM", "ttyS"};

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Family index and number of a scanned device name ("ttyUSB3" -> 1, 3);
// false for other names.
bool ScannedDevice(std::string_view name, size_t* family, unsigned long* number) {
  for (size_t i = 0; i < std::size(kScannedPrefixes); ++i) {
    const std::string_view prefix = kScannedPrefixes[i];
    if (name.substr(0, prefix.size()) == prefix && AllDigits(name.substr(prefix.size()))) {
      *family = i;
      *number = std::stoul(std::string(name.substr(prefix.size())));
      return true;
    }
  }
  return false;
}

// The number of "COM<n>", or 0.
unsigned long ComNumber(std::string_view comName) {
  if (comName.size() < 4 || !SameText(comName.substr(0, 3), "COM") || !AllDigits(comName.substr(3))) return 0;
  return std::stoul(std::string(comName.substr(3)));
}

}  // namespace

std::string_view WithoutDevicePrefix(std::string_view name) {
  constexpr std::string_view kPrefix = "\\\\.\\";
  return name.substr(0, kPrefix.size()) == kPrefix ? name.substr(kPrefix.size()) : name;
}

uint32_t RegisterSerialDevice(RegistryStore& store, std::string_view devicePath, std::string_view comName) {
  const uint32_t created = store.CreateKeyPath(kSerialDeviceMapKey);
  if (created != kErrorSuccess) return created;
  return store.SetString(kSerialDeviceMapKey, devicePath, comName);
}

uint32_t ResolveSerialDevice(RegistryStore& store, std::string_view name, std::string* devicePath) {
  const std::string_view port = WithoutDevicePrefix(name);
  if (!port.empty() && port.front() == '/') {
    *devicePath = std::string(port);
    return kErrorSuccess;
  }
  std::vector<RegistryValue> values;
  const uint32_t result = store.EnumValues(kSerialDeviceMapKey, &values);
  if (result != kErrorSuccess) return result;
  for (const auto& value : values) {
    if (value.type == RegistryValueType::String && SameText(value.text, port)) {
      *devicePath = value.name;
      return kErrorSuccess;
    }
  }
  return kErrorFileNotFound;
}

uint32_t ScanSerialDevices(RegistryStore& store, const std::filesystem::path& deviceDirectory) {
  struct Found {
    size_t family;
    unsigned long number;
    std::string path;
  };
  std::vector<Found> present;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(deviceDirectory, error)) {
    Found found;
    if (ScannedDevice(entry.path().filename().string(), &found.family, &found.number)) {
      found.path = entry.path().string();
      present.push_back(std::move(found));
    }
  }
  if (error) return kErrorPathNotFound;
  std::sort(present.begin(), present.end(), [](const Found& a, const Found& b) {
    return a.family != b.family ? a.family < b.family : a.number < b.number;
  });

  uint32_t result = store.CreateKeyPath(kSerialDeviceMapKey);
  if (result != kErrorSuccess) return result;
  std::vector<RegistryValue> values;
  result = store.EnumValues(kSerialDeviceMapKey, &values);
  if (result != kErrorSuccess) return result;

  std::set<unsigned long> used;
  std::set<std::string> mapped;
  for (const auto& value : values) {
    const std::filesystem::path path(value.name);
    size_t family = 0;
    unsigned long number = 0;
    const bool scanned = path.parent_path() == deviceDirectory &&
                         ScannedDevice(path.filename().string(), &family, &number);
    const bool gone = std::none_of(present.begin(), present.end(), [&](const Found& f) { return f.path == value.name; });
    if (scanned && gone) {
      result = store.DeleteValue(kSerialDeviceMapKey, value.name);
      if (result != kErrorSuccess) return result;
      continue;
    }
    mapped.insert(value.name);
    if (value.type == RegistryValueType::String) used.insert(ComNumber(value.text));
  }
  unsigned long next = 1;
  for (const auto& device : present) {
    if (mapped.count(device.path)) continue;
    while (used.count(next)) ++next;
    result = store.SetString(kSerialDeviceMapKey, device.path, "COM" + std::to_string(next));
    if (result != kErrorSuccess) return result;
    used.insert(next);
  }
  return kErrorSuccess;
}

}  // namespace platform
