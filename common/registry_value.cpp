/*
 * Reads registry values as if into a fixed-size buffer, using platform::RegistryStore. RawData
 * turns a value into raw bytes, Query checks their size against the caller's capacity, and
 * QueryString or QueryDword decodes the bytes. So a string value can be read as a DWORD, and a
 * DWORD as a string. WriteValue opens an existing key, stores one value through the callback, and
 * traces which step failed.
 */
#include "common/registry_value.h"

#include "common/trace_log.h"
#include "platform/win_errors.h"

namespace registryvalue {

namespace {

// A DWORD becomes four little-endian bytes: 0x01020304 gives 04 03 02 01. Any other type becomes
// its text plus one NUL.
std::string RawData(const platform::RegistryValue& value) {
  if (value.type == platform::RegistryValueType::Dword) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value.dword), static_cast<unsigned char>(value.dword >> 8),
        static_cast<unsigned char>(value.dword >> 16), static_cast<unsigned char>(value.dword >> 24)};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  std::string data = value.text;
  data.push_back('\0');
  return data;
}

uint32_t Query(platform::RegistryStore& store, const std::string& key, const std::string& name, size_t capacity,
               std::string* data) {
  platform::RegistryValue value;
  uint32_t error = store.GetValue(key, name, &value);
  if (error != platform::kErrorSuccess) return error;
  *data = RawData(value);
  // The NUL counts, so a 1023-character string (1024 bytes) fits kStringBufferSize, but 1024
  // characters give kErrorMoreData.
  return data->size() > capacity ? platform::kErrorMoreData : platform::kErrorSuccess;
}

}  // namespace

uint32_t QueryString(platform::RegistryStore& store, const std::string& key, const std::string& name,
                     std::string* text) {
  std::string data;
  uint32_t error = Query(store, key, name, kStringBufferSize, &data);
  if (error != platform::kErrorSuccess) return error;
  size_t end = data.find('\0');
  *text = data.substr(0, end);
  return platform::kErrorSuccess;
}

uint32_t QueryDword(platform::RegistryStore& store, const std::string& key, const std::string& name,
                    uint32_t* value) {
  std::string data;
  uint32_t error = Query(store, key, name, sizeof(uint32_t), &data);
  if (error != platform::kErrorSuccess) return error;
  uint32_t number = 0;
  // Byte i fills bits 8i upward, so the string "a" with its NUL (61 00) reads as 0x61.
  for (size_t i = 0; i < data.size(); ++i) {
    number |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  }
  *value = number;
  return platform::kErrorSuccess;
}

bool WriteValue(const std::string& key, const std::function<uint32_t(platform::RegistryStore&)>& set,
                const std::string& openFailure, const std::string& setFailure) {
  platform::RegistryStore store;
  if (store.OpenKey(key) != platform::kErrorSuccess) {
    TraceStream(ERROR) << openFailure << std::endl;
    return false;
  }
  if (set(store) != platform::kErrorSuccess) {
    TraceStream(ERROR) << setFailure << std::endl;
    return false;
  }
  return true;
}

}  // namespace registryvalue
