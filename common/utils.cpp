/*
 * Reads and writes string and DWORD settings through a registry store, and each read returns the
 * caller's default on any failure while each write hands a setter lambda to
 * registryvalue::WriteValue, which opens the key and reports success. Every call is traced, except
 * that ReadConfigDWORD traces only once the trace is initialised. It also creates a folder under
 * the common application data path, turning a filesystem error into a Windows error code for the
 * trace, and forwards lines to the trace file.
 */
#include "common/utils.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "common/registry_value.h"
#include "common/trace_log.h"
#include "platform/folder_creation.h"
#include "platform/registry_store.h"
#include "platform/system_root.h"
#include "platform/win_errors.h"

namespace {

// The Windows error a failed folder creation would have given.
uint32_t WindowsErrorOf(const std::error_code& error) {
  // Permission and read-only errors map to access denied; EEXIST and ENOTDIR, where something
  // other than a folder is in the way, map to already exists; any other code maps to file not
  // found. For example, EROFS gives kErrorAccessDenied.
  switch (error.value()) {
    case EACCES:
    case EPERM:
    case EROFS:
      return platform::kErrorAccessDenied;
    case EEXIST:
    case ENOTDIR:
      return platform::kErrorAlreadyExists;
    default:
      return platform::kErrorFileNotFound;
  }
}

}  // namespace

std::string CUtils::ReadConfigString(const std::string& key, const std::string& name,
                                     const std::string& defaultValue) {
  FunctionTrace trace("CUtils::ReadConfigString()", REGISTRY);
  TraceStream(REGISTRY) << "KeyName=" << key << ", Item=" << name << std::endl;
  platform::RegistryStore store;
  // The key is opened before any query, so a missing key returns the default without a value
  // lookup.
  uint32_t error = store.OpenKey(key);
  if (error != platform::kErrorSuccess) {
    TraceStream(REGISTRY) << "CUtils::ReadConfigString(): RegOpenKeyEx Failed: " << error
                          << ", using default value" << std::endl;
    return defaultValue;
  }
  std::string text;
  error = registryvalue::QueryString(store, key, name, &text);
  if (error != platform::kErrorSuccess) {
    TraceStream(REGISTRY) << "CUtils::ReadConfigString(): RegGetValue Failed: " << error
                          << ", using default value" << std::endl;
    return defaultValue;
  }
  // An empty value that was read without error is returned as it is, not replaced by the default;
  // only the trace text differs.
  if (text.empty()) {
    TraceStream(REGISTRY) << "value=[empty String]" << std::endl;
  } else {
    TraceStream(REGISTRY) << "value=" << text << std::endl;
  }
  return text;
}

bool CUtils::WriteConfigString(const std::string& key, const std::string& name, const std::string& value) {
  FunctionTrace trace("CUtils::WriteConfigString()", REGISTRY);
  TraceStream(REGISTRY) << "KeyName=" << key << ", Item=" << name << ", Value=" << value << std::endl;
  // The result is WriteValue's bool; the lambda captures by reference and runs inside that call,
  // while the arguments are still alive.
  return registryvalue::WriteValue(
      key, [&](platform::RegistryStore& store) { return store.SetString(key, name, value); },
      "CUtils::WriteConfigString(): Failed to open Registry Key",
      "CUtils::WriteConfigString(): Failed to set registry value");
}

uint32_t CUtils::ReadConfigDWORD(const std::string& key, const std::string& name, uint32_t defaultValue) {
  // The trace reads its own switches through here while it initialises.
  const bool traced = IsTraceInitialised();
  // An optional means the FunctionTrace is built only when tracing is ready, and its destructor
  // runs on either return path.
  std::optional<FunctionTrace> trace;
  if (traced) {
    trace.emplace("CUtils::ReadConfigDWORD()", REGISTRY);
    TraceStream(REGISTRY) << "CUtils::ReadConfigDWORD(): KeyName=" << key << ", Item=" << name
                          << ", DefaultValue=" << defaultValue << std::endl;
  }
  platform::RegistryStore store;
  uint32_t value = 0;
  uint32_t error = store.OpenKey(key);
  // The query runs only after a successful open, and both steps share one error variable, so
  // either failure takes the same default path below.
  if (error == platform::kErrorSuccess) error = registryvalue::QueryDword(store, key, name, &value);
  if (error != platform::kErrorSuccess) {
    if (traced) {
      TraceStream(REGISTRY) << "CUtils::ReadConfigDWORD(): RegQueryValueEx() failed: Result: " << error
                            << ", using default value" << std::endl;
    }
    return defaultValue;
  }
  if (traced) TraceStream(REGISTRY) << "CUtils::ReadConfigDWORD(): Value=" << value << std::endl;
  return value;
}

bool CUtils::WriteConfigDWORD(const std::string& key, const std::string& name, uint32_t value) {
  FunctionTrace trace("CUtils::WriteConfigDWORD()", REGISTRY);
  TraceStream(REGISTRY) << "KeyName=" << key << ", Item=" << name << ", Value=" << value << std::endl;
  return registryvalue::WriteValue(
      key, [&](platform::RegistryStore& store) { return store.SetDword(key, name, value); },
      "CUtils::WriteConfigDWORD(): Failed to open Registry Key: " + key,
      "CUtils::WriteConfigDWORD(): Failed to set registry value");
}

bool CUtils::InitConfigFilePath(const std::string& subfolder) {
  FunctionTrace trace("CUtils::InitConfigFilePath()");
  // The folder name is fixed, and only the last part comes from the caller.
  const std::filesystem::path folder = platform::CommonAppDataPath() / "Zentavrix" / subfolder;
  // An existing folder is success; anything else in its place is not.
  const std::error_code error = platform::CreateFolders(folder);
  if (error) {
    TraceStream(ERROR) << "Error: 0x" << std::hex << WindowsErrorOf(error) << std::endl;
    return false;
  }
  TraceStream(INFO) << "Path: " << folder.generic_string() << std::endl;
  return true;
}

void CUtils::WriteToFile(const std::string& line) {
  // Does no formatting; the trace-file code decides what happens when the file cannot be used.
  AppendToTraceFile(line);
}
