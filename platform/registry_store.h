#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_root.h"

// The persistent hierarchical settings store (what the system calls the
// registry, local machine hive). Keys hold subkeys and typed values; key and
// value names are case-insensitive and case-preserving; key paths are
// written with "\" ("Software\Zentavrix\Quorvanta"), relative to the hive.
// A path with leading, trailing or doubled "\" is normalised. Names compare
// case-insensitively in ASCII. A new store holds the key "Software", as every
// machine's hive does.
//
// Backed by an SQLite database below the system root in WAL mode with a busy
// timeout: several processes read and write at once and every write is
// atomic; the database files are readable and writable by their owner only.
// Operations return Windows error numbers (platform/win_errors.h):
// kErrorSuccess, kErrorFileNotFound for a missing key or value, another code
// for a store failure. Value writers never create keys: the key must exist.
//
// Names are bounded as on the platform this replaces: a key path of at most
// kMaxKeyDepth levels, key names of at most kMaxKeyNameLength characters and
// value names of at most kMaxValueNameLength; an operation beyond them fails
// with kErrorInvalidParameter (KeyPathProblem / ValueNameProblem say why).
//
// A RegistryStore is cheap to create and may be used by one thread at a
// time; separate objects may be used from separate threads and processes.
// Its connection stays open for the next store object of the process when
// it goes, so creating one per use opens nothing on a steady path.
namespace platform {

enum class RegistryValueType : uint32_t {
  String = 1,  // REG_SZ
  Dword = 4,   // REG_DWORD
};

struct RegistryValue {
  std::string name;  // as stored (case preserved)
  RegistryValueType type = RegistryValueType::String;
  std::string text;    // the string, when type is String
  uint32_t dword = 0;  // the number, when type is Dword
};

enum class RegistryAccess {
  kReadWrite,  // creates the store (folders, database, schema) when missing
  kReadOnly,   // never creates or changes anything; reads a store in a read-only folder
};

class RegistryStore {
 public:
  static constexpr size_t kMaxKeyDepth = 512;
  static constexpr size_t kMaxKeyNameLength = 255;      // characters
  static constexpr size_t kMaxValueNameLength = 16383;  // characters

  // Opens the store at `database`, by default the database of the current
  // system root.
  explicit RegistryStore(std::filesystem::path database = RegistryDatabasePath(),
                         RegistryAccess access = RegistryAccess::kReadWrite);
  explicit RegistryStore(RegistryAccess access) : RegistryStore(RegistryDatabasePath(), access) {}
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  // False when the database could not be opened; every operation then fails.
  bool IsOpen() const;

  // Why the store could not be opened, for the user: the database path and
  // the reason in words ("... registry.db: permission denied", "not a
  // database", "not a folder", "does not exist"). Empty when it is open.
  const std::string& OpenProblem() const;

  // Why `key` or `name` is beyond the bounds; empty when it is within them.
  static std::string KeyPathProblem(std::string_view key);
  static std::string ValueNameProblem(std::string_view name);

  // Runs `body` as one write transaction: the operations of this object
  // inside it take effect together when `body` returns kErrorSuccess and not
  // at all otherwise; the body's error (or the commit's) is returned. Other
  // writers wait meanwhile, so keep it short, and never use a second store
  // object on the same database inside it: that one would wait for this one.
  uint32_t WriteTransaction(const std::function<uint32_t()>& body);

  // kErrorSuccess when `key` exists. The root "" always exists.
  uint32_t OpenKey(std::string_view key);

  // Creates `child` below the existing key `parent` (kErrorFileNotFound when
  // the parent is missing). An existing child counts as success; a `child`
  // with "\" creates every missing key along it.
  uint32_t CreateSubKey(std::string_view parent, std::string_view child);

  // Creates `key` and every missing ancestor.
  uint32_t CreateKeyPath(std::string_view key);

  // Reads one value into `*value`.
  uint32_t GetValue(std::string_view key, std::string_view name, RegistryValue* value);

  uint32_t SetString(std::string_view key, std::string_view name, std::string_view text);
  uint32_t SetDword(std::string_view key, std::string_view name, uint32_t value);

  uint32_t DeleteValue(std::string_view key, std::string_view name);

  // Deletes `key` with all its subkeys and values (kErrorAccessDenied for
  // the hive itself).
  uint32_t DeleteKeyTree(std::string_view key);

  // Names of the direct subkeys, in case-insensitive order.
  uint32_t EnumSubKeys(std::string_view key, std::vector<std::string>* names);

  // Values of the key, in case-insensitive order of their names.
  uint32_t EnumValues(std::string_view key, std::vector<RegistryValue>* values);

  // How many database connections this process has opened so far, for the
  // benchmarks that show a call's road opens none.
  static uint64_t OpenCount();

  // A number that stays the same between two calls only when no connection
  // of any process committed a change to the store at `database` in
  // between; compare for equality only. Cheap (no open, one look at the
  // shared WAL index), so a value held in memory can be checked on every
  // use: keep the stamp taken before reading it and read it again when the
  // stamp differs. A store that cannot be read gives a new stamp each time.
  static uint64_t ChangeStamp(const std::filesystem::path& database = RegistryDatabasePath());

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;  // SQLite connection and prepared statements
};

}  // namespace platform
