#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The store's SQLite connections kept open between uses. Opening a
// connection costs hundreds of system calls, and closing the last one of a
// database tears its WAL down, so a store object borrows an idle connection
// of its process and gives it back when it goes. A connection is used by one
// store object, hence one thread, at a time (SQLite's multi-thread mode).
// Internal to the registry store; subsystems use RegistryStore.
namespace platform {

// Long enough that a burst of writers from several processes never surfaces
// as an error; a store held longer than this is a fault worth reporting.
constexpr int kRegistryBusyTimeoutMs = 30000;

// The device and inode of a database file: a connection to a file that was
// since replaced at the same path must not be reused.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path`; false when it cannot be read.
bool ReadFileIdentity(const std::filesystem::path& path, FileIdentity* identity);

// An open connection and the statements prepared on it; closes both when it goes.
struct RegistryConnection {
  sqlite3* db = nullptr;
  std::map<std::string, sqlite3_stmt*, std::less<>> statements;  // by SQL text
  FileIdentity file;  // of the database when it was opened

  RegistryConnection() = default;
  ~RegistryConnection();
  // For a connection whose database was removed or replaced: closing it
  // then leaves the journal files at the path alone, which belong to the
  // new database now (SQLite removes them by name).
  void KeepJournalsOnClose();
  RegistryConnection(const RegistryConnection&) = delete;
  RegistryConnection& operator=(const RegistryConnection&) = delete;
};

class RegistryConnectionPool {
 public:
  // Idle connections kept at most; the oldest goes first. Enough for the
  // threads of one process that use the store at once.
  static constexpr size_t kIdleLimit = 4;
  // Databases whose changes are watched at once (one connection each).
  static constexpr size_t kWatchLimit = 2;

  // The pool of this process. It outlives every thread that may still use
  // the store while the process ends, so it is never destroyed.
  static RegistryConnectionPool& OfProcess();

  RegistryConnectionPool();
  ~RegistryConnectionPool();
  RegistryConnectionPool(const RegistryConnectionPool&) = delete;
  RegistryConnectionPool& operator=(const RegistryConnectionPool&) = delete;

  // An idle connection to `database` opened with the same access, still to
  // the same file and still permitted to this process; nullptr when none.
  std::unique_ptr<RegistryConnection> Take(const std::filesystem::path& database, bool readOnly);

  // Keeps `connection` (outside any transaction) for the next Take.
  void Give(const std::filesystem::path& database, bool readOnly, std::unique_ptr<RegistryConnection> connection);

  // See RegistryStore::ChangeStamp.
  uint64_t ChangeStamp(const std::filesystem::path& database);

  // Counts a connection opened by this process (RegistryStore::OpenCount).
  void NoteOpened() { m_opened.fetch_add(1, std::memory_order_relaxed); }
  uint64_t Opened() const { return m_opened.load(std::memory_order_relaxed); }

 private:
  struct Idle {
    std::string database;
    bool readOnly = false;
    std::unique_ptr<RegistryConnection> connection;
  };
  // A connection that only ever reads the database's data version, which
  // SQLite changes whenever another connection committed a change.
  struct Watch {
    std::string database;
    std::unique_ptr<RegistryConnection> connection;
    int64_t dataVersion = 0;  // as last read
    uint64_t stamp = 0;       // given out while dataVersion stays
  };

  // A child made by fork shares its parent's connections, which SQLite
  // forbids using: the child lets them go unused and opens its own.
  void LeaveInheritedLocked();
  bool OpenWatch(const std::filesystem::path& database, Watch* watch);
  static bool ReadDataVersion(RegistryConnection& connection, int64_t* version);

  std::mutex m_mutex;
  pid_t m_owner;                  // the process that opened what is kept
  std::vector<Idle> m_idle;       // oldest first
  std::vector<Watch> m_watches;   // oldest first
  uint64_t m_lastStamp = 0;       // stamps are unique across databases
  std::atomic<uint64_t> m_opened{0};
};

}  // namespace platform
