/*
 * Checks RegistryStore, a store of keys and typed values kept in a database file:
 * backslash-separated key paths, names matched without regard to case that keep their first
 * spelling, values listed by name, deletion of whole trees, limits on name length and depth,
 * transactions, read-only access, file and folder modes, and the words it gives when it cannot
 * open. Several tests fork processes that open one database together, to show none of them fails
 * or loses a write. Others check that store objects of one process share a kept connection and
 * that ChangeStamp moves with every write from any writer. SystemRootTest supplies m_root, under
 * which the default paths lie.
 */
#include "platform/registry_store.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system_root.h"
#include "platform/win_errors.h"
#include "support/temp_root.h"

namespace {

using platform::RegistryStore;
using platform::RegistryValue;
using platform::RegistryValueType;

class RegistryStoreTest : public testsupport::SystemRootTest {};

TEST_F(RegistryStoreTest, NewStoreHoldsSoftwareKeyInOwnerOnlyFiles) {
  RegistryStore store;
  // The default constructor opens the database at RegistryDatabasePath(), and a new one already
  // holds a Software key.
  ASSERT_TRUE(store.IsOpen());
  EXPECT_EQ(store.OpenKey("Software"), platform::kErrorSuccess);
  // An empty path names the root key, which exists too.
  EXPECT_EQ(store.OpenKey(""), platform::kErrorSuccess);
  ASSERT_EQ(store.CreateSubKey("Software", "Zentavrix"), platform::kErrorSuccess);

  struct stat info {};
  ASSERT_EQ(stat(platform::RegistryDatabasePath().c_str(), &info), 0);
  // Only the owner may read or write the database file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RegistryStoreTest, MissingKeysFailAndValueWritersDoNotCreateThem) {
  RegistryStore store;
  EXPECT_EQ(store.OpenKey("Software\\Missing"), platform::kErrorFileNotFound);
  // Writers fail on a missing key instead of creating it, as the repeated OpenKey below confirms.
  EXPECT_EQ(store.CreateSubKey("Software\\Missing", "Child"), platform::kErrorFileNotFound);
  EXPECT_EQ(store.SetString("Software\\Missing", "Name", "x"), platform::kErrorFileNotFound);
  EXPECT_EQ(store.SetDword("Software\\Missing", "Name", 1), platform::kErrorFileNotFound);
  EXPECT_EQ(store.OpenKey("Software\\Missing"), platform::kErrorFileNotFound);

  RegistryValue value;
  // A missing value and a missing key both answer kErrorFileNotFound.
  EXPECT_EQ(store.GetValue("Software", "Nothing", &value), platform::kErrorFileNotFound);
  EXPECT_EQ(store.DeleteValue("Software", "Nothing"), platform::kErrorFileNotFound);
  EXPECT_EQ(store.DeleteKeyTree("Software\\Missing"), platform::kErrorFileNotFound);
}

TEST_F(RegistryStoreTest, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling) {
  RegistryStore store;
  ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix\\Quorvanta"), platform::kErrorSuccess);
  ASSERT_EQ(store.SetString("SOFTWARE\\zentavrix\\QUORVANTA", "LineName", "first"), platform::kErrorSuccess);
  ASSERT_EQ(store.SetString("software\\Zentavrix\\quorvanta", "LINENAME", "second"), platform::kErrorSuccess);
  // Creating an existing key in another spelling keeps the original one.
  ASSERT_EQ(store.CreateSubKey("Software\\Zentavrix", "QUORVANTA"), platform::kErrorSuccess);

  RegistryValue value;
  // Lookup in any case finds the value, which keeps the name it was first created with while its
  // data comes from the later write.
  ASSERT_EQ(store.GetValue("Software\\Zentavrix\\Quorvanta", "linename", &value), platform::kErrorSuccess);
  EXPECT_EQ(value.name, "LineName");
  EXPECT_EQ(value.text, "second");

  std::vector<std::string> keys;
  ASSERT_EQ(store.EnumSubKeys("software\\zentavrix", &keys), platform::kErrorSuccess);
  // Still one subkey, spelled as first created.
  EXPECT_EQ(keys, std::vector<std::string>{"Quorvanta"});
}

TEST_F(RegistryStoreTest, SeparatorsAroundAndBetweenComponentsAreIgnored) {
  RegistryStore store;
  // Leading, trailing and doubled backslashes add no empty components, so this is the same
  // three-level path that is opened next.
  ASSERT_EQ(store.CreateKeyPath("\\Software\\\\Zentavrix\\log\\"), platform::kErrorSuccess);
  EXPECT_EQ(store.OpenKey("Software\\Zentavrix\\log"), platform::kErrorSuccess);
  // A subkey name may itself hold a backslash, which makes two levels.
  ASSERT_EQ(store.CreateSubKey("Software\\Zentavrix", "Kestavon\\Lines"), platform::kErrorSuccess);
  EXPECT_EQ(store.OpenKey("Software\\Zentavrix\\Kestavon\\Lines"), platform::kErrorSuccess);
}

TEST_F(RegistryStoreTest, ValuesKeepTheirTypeAndEnumerateInNameOrder) {
  RegistryStore store;
  ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix"), platform::kErrorSuccess);
  // 0xffffffff, the largest 32-bit value, must come back unchanged.
  ASSERT_EQ(store.SetDword("Software\\Zentavrix", "port", 0xffffffffu), platform::kErrorSuccess);
  ASSERT_EQ(store.SetString("Software\\Zentavrix", "Host", ""), platform::kErrorSuccess);
  // The empty name is a value of its own, and enumeration lists it first.
  ASSERT_EQ(store.SetString("Software\\Zentavrix", "", "default"), platform::kErrorSuccess);
  // A value may change its type.
  ASSERT_EQ(store.SetString("Software\\Zentavrix", "Mode", "7"), platform::kErrorSuccess);
  // The DWORD write replaces the string, so Mode is listed once, with its new type.
  ASSERT_EQ(store.SetDword("Software\\Zentavrix", "Mode", 7), platform::kErrorSuccess);

  std::vector<RegistryValue> values;
  ASSERT_EQ(store.EnumValues("Software\\Zentavrix", &values), platform::kErrorSuccess);
  // Four values: the second write to Mode added none.
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].name, "");
  EXPECT_EQ(values[0].text, "default");
  EXPECT_EQ(values[1].name, "Host");
  EXPECT_EQ(values[1].type, RegistryValueType::String);
  EXPECT_EQ(values[1].text, "");
  EXPECT_EQ(values[2].name, "Mode");
  EXPECT_EQ(values[2].type, RegistryValueType::Dword);
  EXPECT_EQ(values[2].dword, 7u);
  EXPECT_EQ(values[3].name, "port");
  EXPECT_EQ(values[3].dword, 0xffffffffu);
}

TEST_F(RegistryStoreTest, DeletingAKeyRemovesItsWholeTreeOnly) {
  RegistryStore store;
  ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix\\Quorvanta\\Provider_0"), platform::kErrorSuccess);
  ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix\\Kestavon"), platform::kErrorSuccess);
  ASSERT_EQ(store.SetDword("Software\\Zentavrix\\Quorvanta\\Provider_0", "Port", 6000),
            platform::kErrorSuccess);
  ASSERT_EQ(store.SetDword("Software\\Zentavrix\\Kestavon", "Language", 1), platform::kErrorSuccess);

  // Deletion takes the key and everything below it, named in any case, while the sibling Kestavon
  // keeps its values.
  ASSERT_EQ(store.DeleteKeyTree("software\\zentavrix\\quorvanta"), platform::kErrorSuccess);
  EXPECT_EQ(store.OpenKey("Software\\Zentavrix\\Quorvanta\\Provider_0"), platform::kErrorFileNotFound);
  EXPECT_EQ(store.OpenKey("Software\\Zentavrix\\Quorvanta"), platform::kErrorFileNotFound);
  RegistryValue value;
  EXPECT_EQ(store.GetValue("Software\\Zentavrix\\Kestavon", "Language", &value), platform::kErrorSuccess);
  // A key recreated under the old name starts empty.
  ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix\\Quorvanta\\Provider_0"), platform::kErrorSuccess);
  // The old Port value went with the deleted tree.
  EXPECT_EQ(store.GetValue("Software\\Zentavrix\\Quorvanta\\Provider_0", "Port", &value),
            platform::kErrorFileNotFound);

  // The root cannot be deleted and answers access denied.
  EXPECT_EQ(store.DeleteKeyTree("\\"), platform::kErrorAccessDenied);
  // DeleteValue also matches the value name without regard to case.
  ASSERT_EQ(store.DeleteValue("Software\\Zentavrix\\Kestavon", "LANGUAGE"), platform::kErrorSuccess);
  EXPECT_EQ(store.GetValue("Software\\Zentavrix\\Kestavon", "Language", &value),
            platform::kErrorFileNotFound);
}

TEST_F(RegistryStoreTest, StoreThatCannotBeOpenedFailsEveryOperation) {
  // A file where the database folder should be.
  const std::filesystem::path blocker = m_root.path() / "blocker";
  // A plain file where a folder is needed leaves the store unable to create its database.
  std::ofstream(blocker) << "not a folder";
  RegistryStore store(blocker / "registry.db");
  EXPECT_FALSE(store.IsOpen());
  // Every call reports some failure; this test does not fix the exact code.
  EXPECT_NE(store.OpenKey("Software"), platform::kErrorSuccess);
  EXPECT_NE(store.CreateKeyPath("Software\\X"), platform::kErrorSuccess);
  RegistryValue value;
  EXPECT_NE(store.GetValue("Software", "X", &value), platform::kErrorSuccess);
}

TEST_F(RegistryStoreTest, FoldersItCreatesAreNotWorldWritableUnderAPermissiveUmask) {
  // A umask of 0 removes no bits, so the 0755 modes checked below come from the store setting
  // them.
  const mode_t previous = umask(0);
  RegistryStore store;
  const std::string temp = platform::TempFolder();
  umask(previous);
  // OpenProblem gives the reason in words when opening failed.
  ASSERT_TRUE(store.IsOpen()) << store.OpenProblem();
  ASSERT_FALSE(temp.empty());
  for (const std::filesystem::path& folder :
       {m_root.path() / "var", m_root.path() / "var/lib", m_root.path() / "var/lib/zentavrix",
        std::filesystem::path(temp)}) {
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
    // 07777 also covers the setuid, setgid and sticky bits, which must all be clear.
    EXPECT_EQ(info.st_mode & 07777, 0755u) << folder;
  }
}

// What a user is told about a store that cannot be used; a read-only opening
// never leaves a file behind.
TEST_F(RegistryStoreTest, StoreThatCannotBeOpenedSaysWhyInWords) {
  const std::filesystem::path garbage = m_root.path() / "garbage.db";
  // 4096 bytes of 'x' are not a database the store recognises.
  std::ofstream(garbage) << std::string(4096, 'x');
  const std::filesystem::path blocker = m_root.path() / "blocker";
  std::ofstream(blocker) << "not a folder";
  const std::filesystem::path missing = m_root.path() / "missing" / "registry.db";
  const struct {
    std::filesystem::path database;
    platform::RegistryAccess access;
    const char* reason;
  } kCases[] = {
      {garbage, platform::RegistryAccess::kReadWrite, ": not a database"},
      {garbage, platform::RegistryAccess::kReadOnly, ": not a database"},
      {blocker / "registry.db", platform::RegistryAccess::kReadWrite, ": not a folder"},
      {blocker / "registry.db", platform::RegistryAccess::kReadOnly, ": not a folder"},
      {missing, platform::RegistryAccess::kReadOnly, ": does not exist"},
  };
  for (const auto& c : kCases) {
    RegistryStore store(c.database, c.access);
    EXPECT_FALSE(store.IsOpen()) << c.database;
    // The text is "registry store ", then the path, then the reason from the table.
    EXPECT_EQ(store.OpenProblem(), "registry store " + c.database.string() + c.reason);
  }
  // The read-only opening of a missing database did not create its folder.
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
}

TEST_F(RegistryStoreTest, ReadOnlyStoreReadsButDoesNotWrite) {
  {
    // Written in a scope of its own so the value is committed before the read-only store opens.
    RegistryStore writer;
    ASSERT_EQ(writer.CreateKeyPath("Software\\Zentavrix"), platform::kErrorSuccess);
    ASSERT_EQ(writer.SetString("Software\\Zentavrix", "Name", "kept"), platform::kErrorSuccess);
  }
  RegistryStore reader(platform::RegistryAccess::kReadOnly);
  ASSERT_TRUE(reader.IsOpen()) << reader.OpenProblem();
  RegistryValue value;
  ASSERT_EQ(reader.GetValue("Software\\Zentavrix", "Name", &value), platform::kErrorSuccess);
  EXPECT_EQ(value.text, "kept");
  // A write through the read-only store fails; the exact code is not checked.
  EXPECT_NE(reader.SetString("Software\\Zentavrix", "Name", "changed"), platform::kErrorSuccess);
}

TEST_F(RegistryStoreTest, NamesAreBoundedAsOnThePlatformItReplaces) {
  RegistryStore store;
  // path(n) gives a key of n components, Software followed by n-1 levels named k, so path(512) is
  // 512 deep.
  const auto path = [](size_t depth) {
    std::string key = "Software";
    for (size_t level = 1; level < depth; ++level) key += "\\k";
    return key;
  };
  // 255 characters is the longest key name accepted; 256 is refused.
  const std::string longest(255, 'n');
  const struct {
    std::string key;
    uint32_t expected;
  } kKeys[] = {
      {path(512), platform::kErrorSuccess},
      {path(513), platform::kErrorInvalidParameter},
      {"Software\\" + longest, platform::kErrorSuccess},
      {"Software\\" + longest + "n", platform::kErrorInvalidParameter},
      // Characters, not bytes: 255 two-byte letters are one name.
      {"Software\\" +
           [] {
             std::string umlauts;
             // Each ü is two bytes in UTF-8, so this name has 510 bytes but 255 characters.
             for (int i = 0; i < 255; ++i) umlauts += "\xc3\xbc";
             return umlauts;
           }(),
       platform::kErrorSuccess},
  };
  for (const auto& c : kKeys) {
    EXPECT_EQ(store.CreateKeyPath(c.key), c.expected) << c.key.size();
    // KeyPathProblem checks a path without a store and agrees with CreateKeyPath: its text is
    // empty exactly when the path is accepted.
    EXPECT_EQ(RegistryStore::KeyPathProblem(c.key).empty(), c.expected == platform::kErrorSuccess);
  }
  // A subkey that would pass the depth through its parent.
  EXPECT_EQ(store.CreateSubKey(path(512), "k"), platform::kErrorInvalidParameter);
  // Lookups reject an overlong path too, rather than reporting it missing.
  EXPECT_EQ(store.OpenKey(path(513)), platform::kErrorInvalidParameter);

  // 16383 characters is the longest value name; one more is refused on write and on read.
  const std::string longestValue(16383, 'v');
  EXPECT_EQ(store.SetDword("Software", longestValue, 1), platform::kErrorSuccess);
  EXPECT_EQ(store.SetDword("Software", longestValue + "v", 1), platform::kErrorInvalidParameter);
  RegistryValue value;
  EXPECT_EQ(store.GetValue("Software", longestValue + "v", &value), platform::kErrorInvalidParameter);
  EXPECT_NE(RegistryStore::ValueNameProblem(longestValue + "v").find("longer than 16383 characters"),
            std::string::npos);
}

TEST_F(RegistryStoreTest, WriteTransactionKeepsAllOrNothing) {
  RegistryStore store;
  // The lambda's result decides the transaction: an error undoes everything done inside it, the
  // new key included.
  EXPECT_EQ(store.WriteTransaction([&] {
    store.CreateKeyPath("Software\\Gone");
    store.SetDword("Software\\Gone", "Count", 1);
    return platform::kErrorFileNotFound;
  }),
            platform::kErrorFileNotFound);
  // The key made inside the failed transaction does not exist.
  EXPECT_EQ(store.OpenKey("Software\\Gone"), platform::kErrorFileNotFound);

  ASSERT_EQ(store.WriteTransaction([&] {
    const uint32_t created = store.CreateKeyPath("Software\\Kept");
    // Stops at the first error, so the transaction commits only when both writes succeeded.
    return created != platform::kErrorSuccess ? created : store.SetDword("Software\\Kept", "Count", 2);
  }),
            platform::kErrorSuccess);
  // A separate store object sees the committed value.
  RegistryStore other;
  RegistryValue value;
  ASSERT_EQ(other.GetValue("Software\\Kept", "Count", &value), platform::kErrorSuccess);
  EXPECT_EQ(value.dword, 2u);
}

TEST_F(RegistryStoreTest, GarbageFileIsReportedAsUnopenedStore) {
  const std::filesystem::path database = m_root.path() / "garbage.db";
  std::ofstream(database) << std::string(4096, 'x');
  RegistryStore store(database);
  EXPECT_FALSE(store.IsOpen());
  // Not even the root key opens on an unopened store.
  EXPECT_NE(store.OpenKey(""), platform::kErrorSuccess);
}

// Programs that start together on a fresh machine all open a store that
// does not exist yet; none of them may find it unusable.
TEST_F(RegistryStoreTest, ProcessesOpeningAFreshStoreAtOnceAllSucceed) {
  // 30 rounds of 6 processes, each round on a new database, so a race in creating the file has
  // many chances to show.
  constexpr int kRounds = 30;
  constexpr int kProcesses = 6;
  for (int round = 0; round < kRounds; ++round) {
    // A fresh folder each round, so every round starts with no database.
    const std::filesystem::path database = m_root.path() / ("fresh" + std::to_string(round)) / "registry.db";
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int id = 0; id < kProcesses; ++id) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(start[1]);
        char go = 0;
        // Each child blocks here until the parent releases them all at once; exit code 3 means the
        // pipe failed.
        if (read(start[0], &go, 1) != 1) _exit(3);
        RegistryStore store(database);
        if (!store.IsOpen()) _exit(1);
        const bool written =
            store.CreateKeyPath("Software\\Zentavrix") == platform::kErrorSuccess &&
            store.SetDword("Software\\Zentavrix", "P" + std::to_string(id), 1) == platform::kErrorSuccess;
        // Exit codes 1 and 2 tell which step failed, as the failure message below spells out.
        _exit(written ? 0 : 2);
      }
      children.push_back(pid);
    }
    // The parent closes its read end so it cannot take start bytes meant for the children.
    close(start[0]);
    // One byte per child, so every child's read returns and all start together.
    ASSERT_EQ(write(start[1], std::string(kProcesses, 'g').data(), kProcesses), kProcesses);
    close(start[1]);
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round << ": 1 = not opened, 2 = write failed";
    }
    RegistryStore store(database);
    std::vector<RegistryValue> values;
    ASSERT_EQ(store.EnumValues("Software\\Zentavrix", &values), platform::kErrorSuccess);
    // Six values, one per process: no process's write was lost.
    EXPECT_EQ(values.size(), static_cast<size_t>(kProcesses)) << "round " << round;
  }
}

// Each process creates the key, then writes its own values and overwrites a shared one in the same
// key, reading back after every write; it exits with the number of
// operations that did not succeed or did not read back what was written.
int WriterProcess(int id, int rounds, int startPipe) {
  char go = 0;
  // Codes 100 and above mark a setup failure, kept apart from the count of failed operations.
  if (read(startPipe, &go, 1) != 1) return 100;
  int failures = 0;
  const std::string key = "Software\\Zentavrix\\Shared";
  {
    // Both processes create the store and the key at the same moment.
    RegistryStore store;
    // Scoped so this store object is gone before the rounds begin.
    if (store.CreateKeyPath(key) != platform::kErrorSuccess) return 102;
  }
  for (int i = 0; i < rounds; ++i) {
    // A fresh store now and then, as short-lived dialogs and tools open it.
    RegistryStore store;
    if (!store.IsOpen()) return 101;
    const std::string name = "P" + std::to_string(id) + "_" + std::to_string(i);
    if (store.SetDword(key, name, static_cast<uint32_t>(i)) != platform::kErrorSuccess) ++failures;
    // Both processes overwrite Last, so its read-back below checks only that it exists, not its
    // text.
    if (store.SetString(key, "Last", name) != platform::kErrorSuccess) ++failures;
    RegistryValue value;
    if (store.GetValue(key, name, &value) != platform::kErrorSuccess ||
        value.dword != static_cast<uint32_t>(i)) {
      ++failures;
    }
    if (store.GetValue(key, "Last", &value) != platform::kErrorSuccess) ++failures;
    std::vector<RegistryValue> values;
    if (store.EnumValues(key, &values) != platform::kErrorSuccess) ++failures;
  }
  // Capped at 99 so a large count cannot be taken for the setup codes 100 to 102, and stays within
  // an exit status.
  return failures > 99 ? 99 : failures;
}

TEST_F(RegistryStoreTest, TwoProcessesWritingTheSameKeyLoseNothing) {
  constexpr int kRounds = 150;
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int id = 0; id < 2; ++id) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      // The child exits with WriterProcess's result without returning into the test framework.
      _exit(WriterProcess(id, kRounds, start[0]));
    }
    children.push_back(pid);
  }
  close(start[0]);
  // Release both writers at once.
  ASSERT_EQ(write(start[1], "gg", 2), 2);
  close(start[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed operations in process " << child;
  }

  RegistryStore store;
  std::vector<RegistryValue> values;
  ASSERT_EQ(store.EnumValues("Software\\Zentavrix\\Shared", &values), platform::kErrorSuccess);
  // 150 values from each process plus the shared Last: 2 × 150 + 1 = 301.
  EXPECT_EQ(values.size(), 2u * kRounds + 1);
  for (int id = 0; id < 2; ++id) {
    for (int i = 0; i < kRounds; ++i) {
      RegistryValue value;
      const std::string name = "P" + std::to_string(id) + "_" + std::to_string(i);
      ASSERT_EQ(store.GetValue("Software\\Zentavrix\\Shared", name, &value), platform::kErrorSuccess) << name;
      EXPECT_EQ(value.dword, static_cast<uint32_t>(i));
    }
  }
}

// A store object per use, as the code does everywhere, opens no connection
// once the process has one; a look at the change stamp opens none either.
TEST_F(RegistryStoreTest, StoreObjectsOfOneProcessShareAKeptConnection) {
  {
    RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix"), platform::kErrorSuccess);
  }
  // Called once beforehand, so any connection it needs is already open when counting starts.
  RegistryStore::ChangeStamp();
  const uint64_t opened = RegistryStore::OpenCount();
  for (int i = 0; i < 50; ++i) {
    RegistryStore store;
    ASSERT_EQ(store.SetDword("Software\\Zentavrix", "Round", static_cast<uint32_t>(i)), platform::kErrorSuccess);
    RegistryValue value;
    ASSERT_EQ(store.GetValue("Software\\Zentavrix", "Round", &value), platform::kErrorSuccess);
    EXPECT_EQ(value.dword, static_cast<uint32_t>(i));
    RegistryStore::ChangeStamp();
  }
  // 50 store objects and 50 stamp looks opened no new connection.
  EXPECT_EQ(RegistryStore::OpenCount(), opened);
}

// Whatever writes (another store object of this process, another process),
// the stamp differs at the next look; without a write it stays.
TEST_F(RegistryStoreTest, ChangeStampMovesWithEveryChangeOfAnyWriter) {
  {
    RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix"), platform::kErrorSuccess);
  }
  const uint64_t first = RegistryStore::ChangeStamp();
  {
    RegistryStore reader;
    RegistryValue value;
    EXPECT_EQ(reader.GetValue("Software\\Zentavrix", "Absent", &value), platform::kErrorFileNotFound);
  }
  // A read, even of a missing value, leaves the stamp unchanged.
  EXPECT_EQ(RegistryStore::ChangeStamp(), first);

  {
    RegistryStore writer;
    ASSERT_EQ(writer.SetString("Software\\Zentavrix", "Name", "same process"), platform::kErrorSuccess);
  }
  const uint64_t second = RegistryStore::ChangeStamp();
  // A write by another store object of this process moves the stamp.
  EXPECT_NE(second, first);

  // The child inherits this process's kept connections and must not use them.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RegistryStore writer;
    _exit(writer.SetString("Software\\Zentavrix", "Name", "other process") == platform::kErrorSuccess ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child's write succeeded through a connection of its own.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // This process sees the child's write as a stamp change.
  EXPECT_NE(RegistryStore::ChangeStamp(), second);
  RegistryStore reader;
  RegistryValue value;
  ASSERT_EQ(reader.GetValue("Software\\Zentavrix", "Name", &value), platform::kErrorSuccess);
  EXPECT_EQ(value.text, "other process");
}

// A database removed and made anew at the same path (a reinstalled system)
// is not read through the connection kept for the old file.
TEST_F(RegistryStoreTest, ADatabaseReplacedAtItsPathIsOpenedAnew) {
  const std::filesystem::path database = platform::RegistryDatabasePath();
  {
    RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath("Software\\Old"), platform::kErrorSuccess);
  }
  const uint64_t before = RegistryStore::ChangeStamp();
  // Removes the database together with its -wal and -shm side files, so the next store finds no
  // file at all.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(database.string() + suffix);
  RegistryStore store;
  ASSERT_TRUE(store.IsOpen()) << store.OpenProblem();
  // The new database lacks the old key but has the Software key every new store starts with.
  EXPECT_EQ(store.OpenKey("Software\\Old"), platform::kErrorFileNotFound);
  EXPECT_EQ(store.OpenKey("Software"), platform::kErrorSuccess);
  // The stamp of the new database differs from that of the removed one.
  EXPECT_NE(RegistryStore::ChangeStamp(), before);
}

}  // namespace
