#pragma once

#include <cstdint>
#include <string>

// Settings access shared by every deliverable. Key paths are relative to
// the local-machine hive ("Software\Zentavrix\Quorvanta"). Nothing here
// throws: reads fall back to the caller's default, writes return false, and
// every failure is traced. Safe from any thread; no state is kept.
class CUtils {
 public:
  CUtils() = delete;

  // The string value `name` of `key` (at most 1023 characters); `defaultValue`
  // when the key or value is missing, unreadable or longer than that.
  // An existing empty string reads as the empty text.
  static std::string ReadConfigString(const std::string& key, const std::string& name,
                                      const std::string& defaultValue);

  // Writes a string value. The key must exist: it is not created.
  static bool WriteConfigString(const std::string& key, const std::string& name, const std::string& value);

  // The DWORD value `name` of `key`, or `defaultValue`. Traces only once
  // the trace is initialised, because the trace reads its switches with it.
  static uint32_t ReadConfigDWORD(const std::string& key, const std::string& name, uint32_t defaultValue);

  // Writes a DWORD value. The key must exist: it is not created.
  static bool WriteConfigDWORD(const std::string& key, const std::string& name, uint32_t value);

  // Creates <common application data>/Zentavrix/<subfolder>; true when the
  // folder exists afterwards. Callers build the same path to place files.
  static bool InitConfigFilePath(const std::string& subfolder);

  // Appends one trace line to the trace file (see common/trace_file.h); a
  // file that cannot be used is skipped.
  static void WriteToFile(const std::string& line);
};
