/*
 * Checks how providers are added, listed and removed through the fixture's system root.
 * lineAddProvider must run the provider's install exports and record the provider,
 * lineGetProviderList must report it, and lineRemoveProvider must run its remove export and drop
 * it. ListProviders reads the list with the variable-size structure protocol: it grows the buffer
 * to the reported needed size and flattens each entry into an identifier and a file name. The test
 * provider's call record, read through ProviderLog, shows which exports ran. One test adds the
 * provider from a forked child, so the list must be shared between processes rather than held in
 * one process's memory.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime_fixture.h"
#include "telephony/provider_list.h"

namespace {

using ProviderListTest = TelephonyTest;

// One list entry copied out of the provider-list buffer; the file name is copied into a
// std::string so it outlives the buffer.
struct Listed {
  DWORD id;
  std::string fileName;
};

// Reads the list the way the installer does: growing the buffer to the
// needed size.
std::vector<Listed> ListProviders() {
  // Starts at the fixed header alone, which is enough to learn dwNeededSize once any provider is
  // listed.
  std::vector<unsigned char> bytes(sizeof(LINEPROVIDERLIST));
  for (;;) {
    auto* list = reinterpret_cast<LINEPROVIDERLIST*>(bytes.data());
    list->dwTotalSize = static_cast<DWORD>(bytes.size());
    EXPECT_EQ(lineGetProviderList(0x00020002, list), 0);
    // Example: a first pass with dwTotalSize at the header size reports a larger dwNeededSize N;
    // the buffer grows to N, and the second pass finds N <= N and stops.
    if (list->dwNeededSize <= list->dwTotalSize) {
      break;
    }
    // Resizing may move the storage, so the loop takes the structure pointer again from
    // bytes.data() on every pass.
    bytes.resize(list->dwNeededSize);
  }
  const auto* list = reinterpret_cast<const LINEPROVIDERLIST*>(bytes.data());
  std::vector<Listed> result;
  // Offsets count from the start of the structure, so the entries and each file name are reached
  // from bytes.data().
  const auto* entries = reinterpret_cast<const LINEPROVIDERENTRY*>(bytes.data() + list->dwProviderListOffset);
  for (DWORD i = 0; i < list->dwNumProviders; ++i) {
    result.push_back({entries[i].dwPermanentProviderID,
                      reinterpret_cast<const char*>(bytes.data() + entries[i].dwProviderFilenameOffset)});
  }
  return result;
}

// Matches whole record lines only, in the form "<id> <export>" that the tests build.
bool Contains(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

}  // namespace

TEST_F(ProviderListTest, AddingRunsTheInstallExportsAndListsTheProviderAsAdded) {
  DWORD id = 0;
  // The name goes in mixed case and must be listed back exactly as given.
  ASSERT_EQ(lineAddProvider("Test_Provider.TSP", nullptr, &id), 0);
  EXPECT_GT(id, 0u);
  const std::vector<std::string> log = ProviderLog();
  // Both install exports must have been called with the new identifier before lineAddProvider
  // returned.
  EXPECT_TRUE(Contains(log, std::to_string(id) + " TUISPI_providerInstall"));
  EXPECT_TRUE(Contains(log, std::to_string(id) + " TSPI_providerInstall"));
  const std::vector<Listed> listed = ListProviders();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, id);
  EXPECT_EQ(listed[0].fileName, "Test_Provider.TSP");
}

TEST_F(ProviderListTest, AProviderListedUnderAnyCaseIsRefusedASecondTime) {
  const DWORD id = AddProvider("test_provider.tsp");
  DWORD second = 0;
  // The same file name in another case counts as the same provider, and the refusal must leave the
  // first entry untouched.
  EXPECT_EQ(lineAddProvider("TEST_PROVIDER.tsp", nullptr, &second), LINEERR_NOMULTIPLEINSTANCE);
  ASSERT_EQ(ListProviders().size(), 1u);
  EXPECT_EQ(ListProviders()[0].id, id);
}

TEST_F(ProviderListTest, ProvidersThatCannotBeInstalledAreNotListed) {
  DWORD id = 0;
  // The refusals are checked in turn: a missing file, a name that climbs out of the provider
  // folder, a null name, then a provider whose install export fails because of the variable set
  // below.
  EXPECT_EQ(lineAddProvider("missing.tsp", nullptr, &id), LINEERR_NODRIVER);
  EXPECT_EQ(lineAddProvider("../test_provider.tsp", nullptr, &id), LINEERR_INVALPARAM);
  EXPECT_EQ(lineAddProvider(nullptr, nullptr, &id), LINEERR_INVALPOINTER);
  ::setenv("TEST_PROVIDER_FAIL_INSTALL", "1", 1);
  EXPECT_EQ(lineAddProvider("test_provider.tsp", nullptr, &id), LINEERR_OPERATIONFAILED);
  // None of the refused adds may leave an entry behind.
  EXPECT_TRUE(ListProviders().empty());
  LINEPROVIDERLIST small{};
  // 20 bytes is short of the fixed part of LINEPROVIDERLIST, so the call must refuse rather than
  // fill in the sizes.
  small.dwTotalSize = 20;
  EXPECT_EQ(lineGetProviderList(0x00020002, &small), LINEERR_STRUCTURETOOSMALL);
}

TEST_F(ProviderListTest, RemovingRunsTheRemoveExportAndIdentifiersAreNotReused) {
  const DWORD first = AddProvider("test_provider.tsp");
  ASSERT_EQ(lineRemoveProvider(first, nullptr), 0);
  EXPECT_TRUE(Contains(ProviderLog(), std::to_string(first) + " TSPI_providerRemove"));
  EXPECT_TRUE(ListProviders().empty());
  // A second removal finds nothing to remove, so it is a parameter error.
  EXPECT_EQ(lineRemoveProvider(first, nullptr), LINEERR_INVALPARAM);
  const DWORD second = AddProvider("test_provider.tsp");
  // A new add gets a fresh identifier, never the removed one.
  EXPECT_NE(second, first);
}

TEST_F(ProviderListTest, AProviderAddedByAnotherProcessIsListedHereAndRemovedFromHere) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports success only through its exit status; _exit leaves out the test framework's
  // teardown in the copied process.
  if (child == 0) {
    DWORD id = 0;
    ::_exit(lineAddProvider("test_provider.tsp", nullptr, &id) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The parent has never added anything itself, so an entry here shows that the list is read from
  // storage both processes share.
  const std::vector<Listed> listed = ListProviders();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].fileName, "test_provider.tsp");
  EXPECT_EQ(lineRemoveProvider(listed[0].id, nullptr), 0);
  EXPECT_TRUE(ListProviders().empty());
}
