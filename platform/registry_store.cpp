#include "platform/registry_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/folder_creation.h"
#include "platform/registry_connections.h"
#include "platform/win_errors.h"

namespace platform {

namespace {

constexpr int kBusyTimeoutMs = kRegistryBusyTimeoutMs;

constexpr int64_t kRootKeyId = 0;  // the hive itself; never stored as a row

constexpr int kSchemaVersion = 1;

// Names compare case-insensitively (ASCII, as SQLite's NOCASE does) and keep
// the case they were created with. Rows of a deleted key go with it.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS reg_keys(
  id INTEGER PRIMARY KEY,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL COLLATE NOCASE,
  UNIQUE(parent, name));
CREATE TABLE IF NOT EXISTS reg_values(
  key_id INTEGER NOT NULL,
  name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL,
  text TEXT,
  number INTEGER,
  PRIMARY KEY(key_id, name));
INSERT OR IGNORE INTO reg_keys(parent, name) VALUES(0, 'Software');
PRAGMA user_version = 1;
)sql";

// Splits a key path at "\" and drops empty components, so leading,
// trailing and doubled separators do not matter.
std::vector<std::string_view> SplitKeyPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Characters of a UTF-8 text (lead bytes; a stray byte counts as one).
size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xc0) != 0x80 ? 1 : 0;
  return count;
}

void BindText(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

uint32_t ErrorFromSqlite(int code) {
  switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return kErrorSuccess;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kErrorTimeout;
    case SQLITE_NOMEM:
      return kErrorNotEnoughMemory;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
      return kErrorAccessDenied;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return kErrorRegistryCorrupt;
    default:
      return kErrorRegistryIoFailed;
  }
}

}  // namespace

struct RegistryStore::Impl {
  sqlite3* db = nullptr;
  std::string problem;       // why db is null, for the user
  int transactionDepth = 0;  // > 0 inside WriteTransaction: operations join it
  std::map<std::string, sqlite3_stmt*, std::less<>> statements;  // by SQL text
  std::filesystem::path database;
  bool readOnly = false;
  bool reusable = false;  // db may serve the next store object of this process
  FileIdentity file;      // of the database when db was opened

  ~Impl() {
    if (db == nullptr) return;
    auto connection = std::make_unique<RegistryConnection>();
    connection->db = std::exchange(db, nullptr);
    connection->statements = std::move(statements);
    connection->file = file;
    if (reusable) RegistryConnectionPool::OfProcess().Give(database, readOnly, std::move(connection));
  }

  // A prepared statement for `sql`, reset and with its bindings cleared;
  // nullptr when it cannot be prepared.
  sqlite3_stmt* Statement(std::string_view sql) {
    auto found = statements.find(sql);
    if (found != statements.end()) {
      sqlite3_reset(found->second);
      sqlite3_clear_bindings(found->second);
      return found->second;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
      return nullptr;
    }
    statements.emplace(std::string(sql), statement);
    return statement;
  }

  // Steps a statement that returns no rows, with ?1 = `id` and ?2 = `name`;
  // SQLITE_DONE on success.
  int Run(std::string_view sql, int64_t id, std::string_view name) {
    sqlite3_stmt* statement = Statement(sql);
    if (statement == nullptr) return SQLITE_ERROR;
    sqlite3_bind_int64(statement, 1, id);
    BindText(statement, 2, name);
    int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    return rc;
  }

  int Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

  // Runs `body` inside a transaction. Writers take the write lock up front
  // (IMMEDIATE) so that two processes never deadlock upgrading a read lock;
  // the busy timeout then queues them. Readers see one consistent snapshot.
  // Inside an open transaction the body simply joins it.
  template <typename Body>
  uint32_t Transaction(bool write, Body&& body) {
    if (db == nullptr) return kErrorInvalidHandle;
    if (transactionDepth > 0) return body();
    int rc = Exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
    if (rc != SQLITE_OK) return ErrorFromSqlite(rc);
    ++transactionDepth;
    uint32_t result = body();
    --transactionDepth;
    if (result == kErrorSuccess || !write) {
      rc = Exec("COMMIT");
      if (rc == SQLITE_OK) return result;
      if (result == kErrorSuccess) result = ErrorFromSqlite(rc);
    }
    Exec("ROLLBACK");
    return result;
  }

  // The id of the child `name` of `parent`, nullopt when it is missing;
  // `*error` receives a store failure.
  std::optional<int64_t> FindChild(int64_t parent, std::string_view name, uint32_t* error) {
    sqlite3_stmt* statement = Statement("SELECT id FROM reg_keys WHERE parent = ?1 AND name = ?2");
    if (statement == nullptr) {
      *error = kErrorRegistryIoFailed;
      return std::nullopt;
    }
    sqlite3_bind_int64(statement, 1, parent);
    BindText(statement, 2, name);
    int rc = sqlite3_step(statement);
    std::optional<int64_t> id;
    if (rc == SQLITE_ROW) {
      id = sqlite3_column_int64(statement, 0);
    } else if (rc != SQLITE_DONE) {
      *error = ErrorFromSqlite(rc);
    }
    sqlite3_reset(statement);
    return id;
  }

  // Resolves a key path to its id: kErrorFileNotFound when a component is
  // missing.
  uint32_t ResolveKey(std::string_view path, int64_t* id) {
    int64_t current = kRootKeyId;
    for (std::string_view part : SplitKeyPath(path)) {
      uint32_t error = kErrorSuccess;
      std::optional<int64_t> child = FindChild(current, part, &error);
      if (error != kErrorSuccess) return error;
      if (!child) return kErrorFileNotFound;
      current = *child;
    }
    *id = current;
    return kErrorSuccess;
  }

  // Runs `body` with the id of the existing key `path` inside a transaction.
  template <typename Body>
  uint32_t OnKey(std::string_view path, bool write, Body&& body) {
    if (!KeyPathProblem(path).empty()) return kErrorInvalidParameter;
    return Transaction(write, [&] {
      int64_t id = 0;
      uint32_t error = ResolveKey(path, &id);
      return error == kErrorSuccess ? body(id) : error;
    });
  }

  // Creates every missing component of `path` below `parent`.
  uint32_t CreateBelow(int64_t parent, std::string_view path, int64_t* id) {
    int64_t current = parent;
    for (std::string_view part : SplitKeyPath(path)) {
      uint32_t error = kErrorSuccess;
      std::optional<int64_t> child = FindChild(current, part, &error);
      if (error != kErrorSuccess) return error;
      if (!child) {
        int rc = Run("INSERT INTO reg_keys(parent, name) VALUES(?1, ?2)", current, part);
        if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
        child = sqlite3_last_insert_rowid(db);
      }
      current = *child;
    }
    if (id != nullptr) *id = current;
    return kErrorSuccess;
  }

  uint32_t SetValue(std::string_view key, std::string_view name, RegistryValueType type,
                    std::string_view text, uint32_t number) {
    if (!ValueNameProblem(name).empty()) return kErrorInvalidParameter;
    return OnKey(key, true, [&](int64_t id) {
      // An existing value keeps the spelling of its name.
      sqlite3_stmt* statement = Statement(
          "INSERT INTO reg_values(key_id, name, type, text, number) VALUES(?1, ?2, ?3, ?4, ?5) "
          "ON CONFLICT(key_id, name) DO UPDATE SET type = excluded.type, text = excluded.text, "
          "number = excluded.number");
      if (statement == nullptr) return kErrorRegistryIoFailed;
      sqlite3_bind_int64(statement, 1, id);
      BindText(statement, 2, name);
      sqlite3_bind_int(statement, 3, static_cast<int>(type));
      if (type == RegistryValueType::String) {
        BindText(statement, 4, text);
      } else {
        sqlite3_bind_int64(statement, 5, number);
      }
      int rc = sqlite3_step(statement);
      sqlite3_reset(statement);
      return rc == SQLITE_DONE ? kErrorSuccess : ErrorFromSqlite(rc);
    });
  }
};

namespace {

RegistryValue ValueFromRow(sqlite3_stmt* statement, int first) {
  RegistryValue value;
  const unsigned char* name = sqlite3_column_text(statement, first);
  value.name.assign(reinterpret_cast<const char*>(name),
                    static_cast<size_t>(sqlite3_column_bytes(statement, first)));
  value.type = static_cast<RegistryValueType>(sqlite3_column_int(statement, first + 1));
  if (value.type == RegistryValueType::Dword) {
    value.dword = static_cast<uint32_t>(sqlite3_column_int64(statement, first + 3));
  } else if (const unsigned char* text = sqlite3_column_text(statement, first + 2)) {
    value.text.assign(reinterpret_cast<const char*>(text),
                      static_cast<size_t>(sqlite3_column_bytes(statement, first + 2)));
  }
  return value;
}

// Switching a new database to WAL needs a moment of exclusive access, and
// SQLite answers a competing switch with SQLITE_BUSY at once instead of
// waiting through the busy handler: programs that open a fresh store
// together would find it unusable. So the switch is retried for as long as
// the busy timeout.
bool SwitchToWal(sqlite3* db) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    const int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    const int primary = rc & 0xff;
    if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
        std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    sqlite3_sleep(2);
  }
}

// The reason an SQLite result gives for a store that cannot be used.
std::string SqliteProblemText(int code) {
  switch (code & 0xff) {
    case SQLITE_NOTADB:
      return "not a database";
    case SQLITE_CORRUPT:
      return "the database is damaged";
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return "permission denied";
    case SQLITE_READONLY:
      return "the database is read-only";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "the database stays locked by another process";
    default:
      return sqlite3_errstr(code);
  }
}

// Creates the database file for its owner only before SQLite opens it; the
// journal files SQLite adds take over the same permissions. The folders are
// created with an explicit mode, never world-writable. Empty or the reason.
std::string PrepareDatabaseFile(const std::filesystem::path& database) {
  if (database.has_parent_path()) {
    if (std::error_code error = CreateFolders(database.parent_path())) return FileProblemText(error.value());
  }
  int fd = ::open(database.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return FileProblemText(errno);
  ::close(fd);
  return {};
}

// Checks that an existing database can be read at all; empty or the reason.
std::string CheckReadable(const std::filesystem::path& database) {
  int fd = ::open(database.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileProblemText(errno);
  ::close(fd);
  return {};
}

// "file:" URI of a path for read-only opening; every byte outside a safe set
// is escaped so a path can never add URI parameters.
std::string ReadOnlyUri(const std::filesystem::path& database, bool immutable) {
  std::string uri = "file:";
  for (unsigned char c : database.string()) {
    if (std::isalnum(c) != 0 || c == '/' || c == '.' || c == '_' || c == '-') {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri + (immutable ? "?mode=ro&immutable=1" : "?mode=ro");
}

// The first statement every store runs; fails on a file that is no database.
int ReadSchemaVersion(sqlite3* db, int* version) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) *version = sqlite3_column_int(statement, 0);
    rc = rc == SQLITE_ROW ? SQLITE_OK : rc;
  }
  sqlite3_finalize(statement);
  return rc;
}

}  // namespace

RegistryStore::RegistryStore(std::filesystem::path database, RegistryAccess access)
    : m_impl(std::make_unique<Impl>()) {
  const bool readOnly = access == RegistryAccess::kReadOnly;
  m_impl->database = database;
  m_impl->readOnly = readOnly;
  RegistryConnectionPool& pool = RegistryConnectionPool::OfProcess();
  if (std::unique_ptr<RegistryConnection> kept = pool.Take(database, readOnly)) {
    m_impl->db = std::exchange(kept->db, nullptr);
    m_impl->statements = std::move(kept->statements);
    m_impl->file = kept->file;
    m_impl->reusable = true;
    return;
  }
  const auto fail = [&](const std::string& reason) {
    for (auto& [sql, statement] : m_impl->statements) sqlite3_finalize(statement);
    m_impl->statements.clear();
    if (m_impl->db != nullptr) sqlite3_close_v2(m_impl->db);
    m_impl->db = nullptr;
    m_impl->problem = "registry store " + database.string() + ": " + reason;
  };
  if (std::string problem = readOnly ? CheckReadable(database) : PrepareDatabaseFile(database);
      !problem.empty()) {
    fail(problem);
    return;
  }
  ReadFileIdentity(database, &m_impl->file);
  const auto open = [&](bool immutable) {
    if (m_impl->db != nullptr) sqlite3_close_v2(m_impl->db);
    m_impl->db = nullptr;
    const int rc =
        readOnly ? sqlite3_open_v2(ReadOnlyUri(database, immutable).c_str(), &m_impl->db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr)
                 : sqlite3_open_v2(database.c_str(), &m_impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    pool.NoteOpened();
    if (m_impl->db != nullptr) {
      sqlite3_busy_timeout(m_impl->db, kBusyTimeoutMs);
      sqlite3_extended_result_codes(m_impl->db, 1);
    }
    return rc;
  };
  int rc = open(false);
  if (rc != SQLITE_OK) {
    fail(SqliteProblemText(rc));
    return;
  }
  sqlite3* db = m_impl->db;
  int version = 0;
  if (readOnly) {
    m_impl->reusable = true;
    rc = ReadSchemaVersion(db, &version);
    // A WAL database needs its shared-memory file beside it; in a folder we
    // may not write, nobody can be writing the store either (a writer would
    // need that file), so it is read as an unchanging file.
    if (((rc & 0xff) == SQLITE_CANTOPEN || (rc & 0xff) == SQLITE_READONLY) &&
        ::access(database.parent_path().c_str(), W_OK) != 0) {
      // Unchanging only while nobody may write: never kept for later.
      m_impl->reusable = false;
      rc = open(true);
      if (rc == SQLITE_OK) rc = ReadSchemaVersion(m_impl->db, &version);
    }
    if (rc != SQLITE_OK) fail(SqliteProblemText(rc));
    return;
  }
  if (!SwitchToWal(db) || m_impl->Exec("PRAGMA synchronous = NORMAL") != SQLITE_OK) {
    fail(SqliteProblemText(sqlite3_errcode(db)));
    return;
  }
  if (rc = ReadSchemaVersion(db, &version); rc != SQLITE_OK) {
    fail(SqliteProblemText(rc));
    return;
  }
  if (version < kSchemaVersion) {
    // Schema statements are fixed texts; a second process creating the
    // store at the same time waits and then finds the tables there.
    uint32_t error = m_impl->Transaction(
        true, [&] { return m_impl->Exec(kSchema) == SQLITE_OK ? kErrorSuccess : kErrorRegistryIoFailed; });
    if (error != kErrorSuccess) {
      fail(SqliteProblemText(sqlite3_errcode(db)));
      return;
    }
  }
  m_impl->reusable = true;
}

RegistryStore::~RegistryStore() = default;

uint64_t RegistryStore::OpenCount() {
  return RegistryConnectionPool::OfProcess().Opened();
}

uint64_t RegistryStore::ChangeStamp(const std::filesystem::path& database) {
  return RegistryConnectionPool::OfProcess().ChangeStamp(database);
}

bool RegistryStore::IsOpen() const {
  return m_impl->db != nullptr;
}

const std::string& RegistryStore::OpenProblem() const {
  return m_impl->problem;
}

std::string RegistryStore::KeyPathProblem(std::string_view key) {
  const std::vector<std::string_view> parts = SplitKeyPath(key);
  if (parts.size() > kMaxKeyDepth) {
    return "key is " + std::to_string(parts.size()) + " levels deep; at most " +
           std::to_string(kMaxKeyDepth) + " are allowed";
  }
  for (std::string_view part : parts) {
    if (CharacterCount(part) > kMaxKeyNameLength) {
      return "key name \"" + std::string(part.substr(0, 20)) + "...\" is longer than " +
             std::to_string(kMaxKeyNameLength) + " characters";
    }
  }
  return {};
}

std::string RegistryStore::ValueNameProblem(std::string_view name) {
  if (CharacterCount(name) <= kMaxValueNameLength) return {};
  return "value name \"" + std::string(name.substr(0, 20)) + "...\" is longer than " +
         std::to_string(kMaxValueNameLength) + " characters";
}

uint32_t RegistryStore::WriteTransaction(const std::function<uint32_t()>& body) {
  return m_impl->Transaction(true, body);
}

uint32_t RegistryStore::OpenKey(std::string_view key) {
  return m_impl->OnKey(key, false, [](int64_t) { return kErrorSuccess; });
}

uint32_t RegistryStore::CreateSubKey(std::string_view parent, std::string_view child) {
  if (!KeyPathProblem(std::string(parent) + "\\" + std::string(child)).empty()) return kErrorInvalidParameter;
  return m_impl->OnKey(parent, true, [&](int64_t id) { return m_impl->CreateBelow(id, child, nullptr); });
}

uint32_t RegistryStore::CreateKeyPath(std::string_view key) {
  if (!KeyPathProblem(key).empty()) return kErrorInvalidParameter;
  return m_impl->Transaction(true, [&] { return m_impl->CreateBelow(kRootKeyId, key, nullptr); });
}

uint32_t RegistryStore::GetValue(std::string_view key, std::string_view name, RegistryValue* value) {
  if (!ValueNameProblem(name).empty()) return kErrorInvalidParameter;
  return m_impl->OnKey(key, false, [&](int64_t id) {
    sqlite3_stmt* statement =
        m_impl->Statement("SELECT name, type, text, number FROM reg_values WHERE key_id = ?1 AND name = ?2");
    if (statement == nullptr) return kErrorRegistryIoFailed;
    sqlite3_bind_int64(statement, 1, id);
    BindText(statement, 2, name);
    int rc = sqlite3_step(statement);
    uint32_t error = kErrorSuccess;
    if (rc == SQLITE_ROW) {
      *value = ValueFromRow(statement, 0);
    } else {
      error = rc == SQLITE_DONE ? kErrorFileNotFound : ErrorFromSqlite(rc);
    }
    sqlite3_reset(statement);
    return error;
  });
}

uint32_t RegistryStore::SetString(std::string_view key, std::string_view name, std::string_view text) {
  return m_impl->SetValue(key, name, RegistryValueType::String, text, 0);
}

uint32_t RegistryStore::SetDword(std::string_view key, std::string_view name, uint32_t value) {
  return m_impl->SetValue(key, name, RegistryValueType::Dword, {}, value);
}

uint32_t RegistryStore::DeleteValue(std::string_view key, std::string_view name) {
  if (!ValueNameProblem(name).empty()) return kErrorInvalidParameter;
  return m_impl->OnKey(key, true, [&](int64_t id) {
    int rc = m_impl->Run("DELETE FROM reg_values WHERE key_id = ?1 AND name = ?2", id, name);
    if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
    return sqlite3_changes(m_impl->db) > 0 ? kErrorSuccess : kErrorFileNotFound;
  });
}

uint32_t RegistryStore::DeleteKeyTree(std::string_view key) {
  return m_impl->OnKey(key, true, [&](int64_t id) {
    // The hive itself cannot be deleted, only what lies below it.
    if (id == kRootKeyId) return kErrorAccessDenied;
    static constexpr const char* kDeletes[] = {
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM reg_keys k JOIN tree ON k.parent = "
        "tree.id) "
        "DELETE FROM reg_values WHERE key_id IN tree",
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM reg_keys k JOIN tree ON k.parent = "
        "tree.id) "
        "DELETE FROM reg_keys WHERE id IN tree",
    };
    for (const char* sql : kDeletes) {
      sqlite3_stmt* statement = m_impl->Statement(sql);
      if (statement == nullptr) return kErrorRegistryIoFailed;
      sqlite3_bind_int64(statement, 1, id);
      int rc = sqlite3_step(statement);
      sqlite3_reset(statement);
      if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
    }
    return kErrorSuccess;
  });
}

uint32_t RegistryStore::EnumSubKeys(std::string_view key, std::vector<std::string>* names) {
  names->clear();
  return m_impl->OnKey(key, false, [&](int64_t id) {
    sqlite3_stmt* statement = m_impl->Statement("SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY name");
    if (statement == nullptr) return kErrorRegistryIoFailed;
    sqlite3_bind_int64(statement, 1, id);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      names->emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                          static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
    }
    sqlite3_reset(statement);
    return rc == SQLITE_DONE ? kErrorSuccess : ErrorFromSqlite(rc);
  });
}

uint32_t RegistryStore::EnumValues(std::string_view key, std::vector<RegistryValue>* values) {
  values->clear();
  return m_impl->OnKey(key, false, [&](int64_t id) {
    sqlite3_stmt* statement =
        m_impl->Statement("SELECT name, type, text, number FROM reg_values WHERE key_id = ?1 ORDER BY name");
    if (statement == nullptr) return kErrorRegistryIoFailed;
    sqlite3_bind_int64(statement, 1, id);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) values->push_back(ValueFromRow(statement, 0));
    sqlite3_reset(statement);
    return rc == SQLITE_DONE ? kErrorSuccess : ErrorFromSqlite(rc);
  });
}

}  // namespace platform
