/*
 * Reads and writes named string and DWORD values under registry keys through
 * platform::RegistryStore, tracing each call. The plain readers create a fresh store and delegate
 * to the *In variants, which accept any store. Readers return the caller's default when the key
 * cannot be opened or the value cannot be read. Writers hand registryvalue::WriteValue a lambda
 * that performs the set on the store it is given, plus two failure texts. writeConfigInt writes
 * under the fixed key from ProviderKey.
 */
#include "common/config_store.h"

#include "common/registry_value.h"
#include "common/trace_log.h"
#include "platform/error_text.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"

namespace {

// The fixed key used by writeConfigInt.
std::string ProviderKey() { return std::string("Software\\Zentavrix") + "\\" + "Quorvanta"; }

// "2 (The system cannot find the file specified.)"
std::string ErrorWithText(uint32_t error) {
  return std::to_string(error) + " (" + platform::ErrorMessageText(error) + ")";
}

}  // namespace

std::string readConfigString(const std::string& key, const std::string& name, const std::string& defaultValue) {
  platform::RegistryStore store;
  return readConfigStringIn(store, key, name, defaultValue);
}

std::string readConfigStringIn(platform::RegistryStore& store, const std::string& key,
                               const std::string& name, const std::string& defaultValue) {
  FunctionTrace trace("readConfigString()", REGISTRY);
  TraceStream(REGISTRY) << "KeyName=" << key << " Item=" << name << std::endl;
  std::string text;
  uint32_t error = store.OpenKey(key);
  // The query runs only when the open succeeded; either failure falls back to defaultValue below.
  if (error == platform::kErrorSuccess) error = registryvalue::QueryString(store, key, name, &text);
  if (error != platform::kErrorSuccess) {
    TraceStream(ERROR) << "RegQueryValueEx failed: " << ErrorWithText(error) << " " << std::endl;
    text = defaultValue;
  }
  // An empty result, whether read or the default, is traced as "[empty String]".
  if (text.empty()) {
    TraceStream(REGISTRY) << "value=[empty String]" << std::endl;
  } else {
    TraceStream(REGISTRY) << "value=" << text << std::endl;
  }
  return text;
}

bool writeConfigString(const std::string& key, const std::string& name, const std::string& value) {
  FunctionTrace trace("writeConfigString()", REGISTRY);
  TraceStream(REGISTRY) << "KeyName=" << key << " Item=" << name << " Value=" << value << std::endl;
  return registryvalue::WriteValue(
      key, [&](platform::RegistryStore& store) { return store.SetString(key, name, value); },
      "writeConfigString(): Failed to open Registry Key", "writeConfigString(): Failed to set registry value");
}

uint32_t readConfigDWORD(const std::string& key, const std::string& name, uint32_t defaultValue) {
  platform::RegistryStore store;
  return readConfigDWORDIn(store, key, name, defaultValue);
}

uint32_t readConfigDWORDIn(platform::RegistryStore& store, const std::string& key, const std::string& name,
                           uint32_t defaultValue) {
  FunctionTrace trace("readConfigDWORD()", REGISTRY);
  TraceStream(REGISTRY) << "KeyName=" << key << " Item=" << name << " DefaultValue=" << defaultValue << std::endl;
  uint32_t error = store.OpenKey(key);
  // Open failure returns the default without querying.
  if (error != platform::kErrorSuccess) {
    TraceStream(ERROR) << "RegOpenKeyEx() failed: Result: " << ErrorWithText(error) << std::endl;
    return defaultValue;
  }
  uint32_t value = 0;
  error = registryvalue::QueryDword(store, key, name, &value);
  if (error != platform::kErrorSuccess) {
    TraceStream(ERROR) << "RegQueryValueEx() failed: Result: " << ErrorWithText(error) << std::endl;
    return defaultValue;
  }
  TraceStream(REGISTRY) << "value=" << value << std::endl;
  return value;
}

bool writeConfigDWORD(const std::string& key, const std::string& name, uint32_t value) {
  FunctionTrace trace("writeConfigDWORD()", REGISTRY);
  TraceStream(REGISTRY) << "KeyName=" << key << " Item=" << name << " Value=" << value << std::endl;
  return registryvalue::WriteValue(
      key, [&](platform::RegistryStore& store) { return store.SetDword(key, name, value); },
      "Failed to open Registry Key: " + key, "Failed to set registry value");
}

bool createRegistryKey(const std::string& parent, const std::string& child) {
  platform::RegistryStore store;
  // False only when the parent cannot be opened.
  if (store.OpenKey(parent) != platform::kErrorSuccess) return false;
  // The result is the parent's: callers only need to know the parent exists.
  if (uint32_t error = store.CreateSubKey(parent, child); error != platform::kErrorSuccess) {
    TraceStream(ERROR) << "createRegistryKey(): Failed to create " << parent << "\\" << child << ": "
                       << ErrorWithText(error) << std::endl;
  }
  return true;
}

// name is the value name under ProviderKey(), although it is traced as "key=".
bool writeConfigInt(const std::string& name, uint32_t value) {
  FunctionTrace trace("writeConfigInt()", REGISTRY);
  TraceStream(REGISTRY) << "writeConfigInt(): key=" << name << " value=" << value << std::endl;
  const std::string key = ProviderKey();
  return registryvalue::WriteValue(
      key, [&](platform::RegistryStore& store) { return store.SetDword(key, name, value); },
      "writeConfigInt(): Failed to open Registry key: " + key, "writeConfigInt(): Failed to set value");
}
