#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/registry_store.h"
#include "platform/system_root.h"

namespace platform {

// A value read from the registry store and kept in memory, read again only
// when the store changed since (RegistryStore::ChangeStamp): what a call's
// road needs from the store costs one cheap look per use instead of a read.
// A change by any process takes effect at the next use. Safe from any
// thread; T is copied out under a lock, so keep it small.
template <class T>
class RegistrySnapshot {
 public:
  RegistrySnapshot() = default;
  RegistrySnapshot(const RegistrySnapshot&) = delete;
  RegistrySnapshot& operator=(const RegistrySnapshot&) = delete;

  // Copies the kept value of the store at `database` into `*value`; when
  // there is none or the store changed, `load(T*)` reads it first. False
  // (and nothing kept) when `load` fails.
  template <class Load>
  bool Read(T* value, Load&& load, const std::filesystem::path& database = RegistryDatabasePath()) {
    // Taken before the read: a change during it makes the next use read again.
    const uint64_t stamp = RegistryStore::ChangeStamp(database);
    {
      std::lock_guard lock(m_mutex);
      if (m_kept && m_stamp == stamp) {
        *value = *m_kept;
        return true;
      }
    }
    T fresh;
    if (!std::forward<Load>(load)(&fresh)) return false;
    std::lock_guard lock(m_mutex);
    m_kept = fresh;
    m_stamp = stamp;
    *value = std::move(fresh);
    return true;
  }

 private:
  std::mutex m_mutex;
  std::optional<T> m_kept;
  uint64_t m_stamp = 0;  // of the store when m_kept was read
};

}  // namespace platform
