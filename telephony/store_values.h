#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"
#include "telephony/tapi_contract.h"

// Reading the telephony settings (provider list, locations) from the
// registry store, where a value or key that is not there yet is a normal
// state rather than an error.
namespace telephony {

// The subkey names of `key` into *names; a key that does not exist yet
// gives an empty list. False on any other store failure.
bool ReadSubKeyNames(platform::RegistryStore& store, std::string_view key, std::vector<std::string>* names);

// The string value `name` of `key`; empty when absent or not a string.
std::string ReadStoredText(platform::RegistryStore& store, std::string_view key, std::string_view name);

// The DWORD value `name` of `key`; `fallback` when absent or not a DWORD.
DWORD ReadStoredNumber(platform::RegistryStore& store, std::string_view key, std::string_view name, DWORD fallback);

// True when every character of `text` is a decimal digit (also when empty).
bool AllDecimalDigits(std::string_view text);

}  // namespace telephony
