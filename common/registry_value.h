#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/registry_store.h"

// Value queries with the semantics the configuration functions were built
// on: a value is read as its raw data (a string with its terminating NUL, a
// DWORD as 4 little-endian bytes) into a fixed buffer, whatever its type.
namespace registryvalue {

// Size of the buffer a string value is read into: at most 1023 characters.
inline constexpr size_t kStringBufferSize = 1024;

// Reads `name` of the open key `key` as a string: the data up to its first
// NUL. kErrorMoreData when the data does not fit kStringBufferSize.
uint32_t QueryString(platform::RegistryStore& store, const std::string& key, const std::string& name,
                     std::string* text);

// Reads `name` of `key` as a DWORD: data of up to 4 bytes fills the low
// bytes of a zeroed number; larger data gives kErrorMoreData.
uint32_t QueryDword(platform::RegistryStore& store, const std::string& key, const std::string& name,
                    uint32_t* value);

// Opens `key` (it is never created) and stores one value through `set`.
// False, with `openFailure` or `setFailure` traced at ERROR, when either
// step fails.
bool WriteValue(const std::string& key, const std::function<uint32_t(platform::RegistryStore&)>& set,
                const std::string& openFailure, const std::string& setFailure);

}  // namespace registryvalue
