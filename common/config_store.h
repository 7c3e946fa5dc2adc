#pragma once

#include <cstdint>
#include <string>

namespace platform {
class RegistryStore;
}

// Settings access as free functions, for the Android line provider, the
// line-sharing service and the configuration console. Same contracts as the
// CUtils functions of the same kind: key paths relative to the local-machine
// hive, reads fall back to the default, writes return false and never create
// the key, nothing throws.

std::string readConfigString(const std::string& key, const std::string& name, const std::string& defaultValue);
bool writeConfigString(const std::string& key, const std::string& name, const std::string& value);
uint32_t readConfigDWORD(const std::string& key, const std::string& name, uint32_t defaultValue);
bool writeConfigDWORD(const std::string& key, const std::string& name, uint32_t value);

// The same reads through a store the caller keeps open, so reading a whole
// record costs one opening of the database instead of one per value.
std::string readConfigStringIn(platform::RegistryStore& store, const std::string& key,
                               const std::string& name, const std::string& defaultValue);
uint32_t readConfigDWORDIn(platform::RegistryStore& store, const std::string& key, const std::string& name,
                           uint32_t defaultValue);

// Creates (or keeps) the key `child` below `parent`. True when the parent
// could be opened; a failed creation below it is only traced.
bool createRegistryKey(const std::string& parent, const std::string& child);

// Writes the DWORD `name` under the Android line provider's key,
// Software\Zentavrix\Quorvanta, which must exist.
bool writeConfigInt(const std::string& name, uint32_t value);
