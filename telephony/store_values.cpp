/*
 * Thin wrappers over RegistryStore that turn a missing key, a missing value or a value of the
 * wrong type into an empty or fallback result instead of an error.
 */
#include "telephony/store_values.h"

#include <algorithm>

#include "platform/win_errors.h"

namespace telephony {

bool ReadSubKeyNames(platform::RegistryStore& store, std::string_view key, std::vector<std::string>* names) {
  const uint32_t result = store.EnumSubKeys(key, names);
  // A missing key counts as success, like an existing key with no subkeys.
  return result == platform::kErrorSuccess || result == platform::kErrorFileNotFound;
}

std::string ReadStoredText(platform::RegistryStore& store, std::string_view key, std::string_view name) {
  platform::RegistryValue value;
  // A value stored with any other type, such as a DWORD, is not converted and reads as empty.
  if (store.GetValue(key, name, &value) == platform::kErrorSuccess && value.type == platform::RegistryValueType::String) {
    return value.text;
  }
  return {};
}

DWORD ReadStoredNumber(platform::RegistryStore& store, std::string_view key, std::string_view name, DWORD fallback) {
  platform::RegistryValue value;
  if (store.GetValue(key, name, &value) == platform::kErrorSuccess && value.type == platform::RegistryValueType::Dword) {
    return value.dword;
  }
  return fallback;
}

bool AllDecimalDigits(std::string_view text) {
  // all_of over an empty range is true, so "" passes, as do texts like "0042".
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace telephony
