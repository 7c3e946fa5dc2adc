#include "platform/registry_connections.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "platform/module_path.h"

namespace platform {

bool ReadFileIdentity(const std::filesystem::path& path, FileIdentity* identity) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  *identity = {status.st_dev, status.st_ino};
  return true;
}

RegistryConnection::~RegistryConnection() {
  for (auto& [sql, statement] : statements) sqlite3_finalize(statement);
  if (db != nullptr) sqlite3_close_v2(db);
}

void RegistryConnection::KeepJournalsOnClose() {
  int persist = 1;
  if (db != nullptr) sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
}

namespace {

// This copy's pool, made on first use. Every module that links the store
// (a provider library loaded and unloaded by telephonyd) has a copy of its
// own.
RegistryConnectionPool* g_pool = nullptr;
std::mutex g_poolMutex;  // guards g_pool

// A function of internal linkage, which the dynamic linker never binds to
// another copy: tells where this copy was linked in.
void PoolCodeAnchor() {}

// A module's pool goes with the module: otherwise every load would leave its
// connections, and their descriptors, behind for good. A program's pool
// stays to the end, since threads may still use the store while it exits;
// a module's threads have ended before it is unloaded.
__attribute__((destructor)) void ClosePoolOfUnloadedModule() {
  if (!IsInSharedLibrary(reinterpret_cast<const void*>(&PoolCodeAnchor))) return;
  std::lock_guard lock(g_poolMutex);
  delete g_pool;
  g_pool = nullptr;
}

}  // namespace

RegistryConnectionPool& RegistryConnectionPool::OfProcess() {
  std::lock_guard lock(g_poolMutex);
  if (g_pool == nullptr) g_pool = new RegistryConnectionPool;
  return *g_pool;
}

RegistryConnectionPool::RegistryConnectionPool() : m_owner(::getpid()) {}

RegistryConnectionPool::~RegistryConnectionPool() = default;

void RegistryConnectionPool::LeaveInheritedLocked() {
  const pid_t self = ::getpid();
  if (self == m_owner) return;
  // Closing would touch the parent's locks and files; the descriptors go
  // when the child ends or execs (they are close-on-exec).
  for (Idle& idle : m_idle) {
    RegistryConnection* abandoned = idle.connection.release();
    (void)abandoned;
  }
  for (Watch& watch : m_watches) {
    RegistryConnection* abandoned = watch.connection.release();
    (void)abandoned;
  }
  m_idle.clear();
  m_watches.clear();
  m_owner = self;
}

std::unique_ptr<RegistryConnection> RegistryConnectionPool::Take(const std::filesystem::path& database,
                                                                 bool readOnly) {
  std::unique_ptr<RegistryConnection> found;
  {
    std::lock_guard lock(m_mutex);
    LeaveInheritedLocked();
    for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
      if (it->readOnly == readOnly && it->database == database.native()) {
        found = std::move(it->connection);
        m_idle.erase(std::next(it).base());
        break;
      }
    }
  }
  if (!found) return nullptr;
  // The same checks a new connection would meet: the file is still there,
  // still the one opened, and this process may still use it as asked.
  FileIdentity now;
  if (!ReadFileIdentity(database, &now) || now != found->file) {
    found->KeepJournalsOnClose();
    return nullptr;  // closes it
  }
  if (::access(database.c_str(), readOnly ? R_OK : R_OK | W_OK) != 0) return nullptr;
  return found;
}

void RegistryConnectionPool::Give(const std::filesystem::path& database, bool readOnly,
                                  std::unique_ptr<RegistryConnection> connection) {
  if (!connection || connection->db == nullptr || sqlite3_get_autocommit(connection->db) == 0) return;
  std::unique_ptr<RegistryConnection> evicted;  // closed outside the lock
  std::lock_guard lock(m_mutex);
  // A connection opened before a fork belongs to the parent.
  if (::getpid() != m_owner) {
    RegistryConnection* abandoned = connection.release();
    (void)abandoned;
    return;
  }
  m_idle.push_back({database.native(), readOnly, std::move(connection)});
  if (m_idle.size() > kIdleLimit) {
    evicted = std::move(m_idle.front().connection);
    m_idle.erase(m_idle.begin());
  }
}

bool RegistryConnectionPool::ReadDataVersion(RegistryConnection& connection, int64_t* version) {
  sqlite3_stmt*& statement = connection.statements["PRAGMA data_version"];
  if (statement == nullptr &&
      sqlite3_prepare_v2(connection.db, "PRAGMA data_version", -1, &statement, nullptr) != SQLITE_OK) {
    return false;
  }
  const bool read = sqlite3_step(statement) == SQLITE_ROW;
  if (read) *version = sqlite3_column_int64(statement, 0);
  sqlite3_reset(statement);
  return read;
}

bool RegistryConnectionPool::OpenWatch(const std::filesystem::path& database, Watch* watch) {
  auto connection = std::make_unique<RegistryConnection>();
  if (!ReadFileIdentity(database, &connection->file)) return false;
  // Never creates the database: a store nobody made yet has no changes to watch.
  const int rc = sqlite3_open_v2(database.c_str(), &connection->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  NoteOpened();
  if (connection->db != nullptr) sqlite3_busy_timeout(connection->db, kRegistryBusyTimeoutMs);
  int64_t version = 0;
  if (rc != SQLITE_OK || !ReadDataVersion(*connection, &version)) return false;
  watch->database = database.native();
  watch->connection = std::move(connection);
  watch->dataVersion = version;
  watch->stamp = ++m_lastStamp;
  return true;
}

uint64_t RegistryConnectionPool::ChangeStamp(const std::filesystem::path& database) {
  std::lock_guard lock(m_mutex);
  LeaveInheritedLocked();
  auto it = std::find_if(m_watches.begin(), m_watches.end(),
                         [&](const Watch& watch) { return watch.database == database.native(); });
  if (it != m_watches.end()) {
    FileIdentity now;
    int64_t version = 0;
    if (ReadFileIdentity(database, &now) && now == it->connection->file &&
        ReadDataVersion(*it->connection, &version)) {
      if (version != it->dataVersion) {
        it->dataVersion = version;
        it->stamp = ++m_lastStamp;
      }
      return it->stamp;
    }
    it->connection->KeepJournalsOnClose();
    m_watches.erase(it);  // replaced or unreadable: watched anew below
  }
  Watch watch;
  // A store that cannot be watched counts as changed at every look.
  if (!OpenWatch(database, &watch)) return ++m_lastStamp;
  const uint64_t stamp = watch.stamp;
  m_watches.push_back(std::move(watch));
  if (m_watches.size() > kWatchLimit) m_watches.erase(m_watches.begin());
  return stamp;
}

}  // namespace platform
