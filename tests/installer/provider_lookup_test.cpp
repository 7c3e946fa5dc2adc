/*
 * Checks installer::FindProviderInList on a LINEPROVIDERLIST laid out byte by byte: the header,
 * then one LINEPROVIDERENTRY per provider, then the NUL-terminated names packed back to back. The
 * buffer is a vector of DWORD so the header and entries start 4-byte aligned. Find hands over the
 * buffer's byte size together with the name, and the test covers first-match order, whole-name
 * matching and the used-size limit.
 */
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "installer/provider_lookup.h"

namespace {

// A provider list laid out by hand: header, entries, names.
class HandMadeList {
 public:
  void Add(DWORD id, const std::string& name) { m_entries.push_back({id, name}); }

  // usedSizeCut lowers dwUsedSize below the real end of the names while dwNeededSize keeps the
  // full size.
  std::vector<DWORD> Build(DWORD usedSizeCut = 0) const {
    const std::size_t entriesAt = sizeof(LINEPROVIDERLIST);
    std::size_t namesAt = entriesAt + m_entries.size() * sizeof(LINEPROVIDERENTRY);
    std::size_t size = namesAt;
    for (const auto& e : m_entries) size += e.second.size() + 1;
    // The size is rounded up to whole DWORDs plus one spare. For example, 103 bytes give (106 / 4)
    // + 1 = 27 DWORDs, so dwTotalSize is 108.
    std::vector<DWORD> buffer((size + 3) / 4 + 1);
    auto* bytes = reinterpret_cast<char*>(buffer.data());
    LINEPROVIDERLIST list{};
    list.dwTotalSize = static_cast<DWORD>(buffer.size() * 4);
    list.dwNeededSize = static_cast<DWORD>(size);
    list.dwUsedSize = static_cast<DWORD>(size - usedSizeCut);
    list.dwNumProviders = static_cast<DWORD>(m_entries.size());
    list.dwProviderListOffset = static_cast<DWORD>(entriesAt);
    list.dwProviderListSize = static_cast<DWORD>(m_entries.size() * sizeof(LINEPROVIDERENTRY));
    std::memcpy(bytes, &list, sizeof(list));
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
      // Fields in order: the provider id, the name's size including its NUL, and the name's offset
      // from the start of the buffer.
      const LINEPROVIDERENTRY entry{m_entries[i].first, static_cast<DWORD>(m_entries[i].second.size() + 1),
                                    static_cast<DWORD>(namesAt)};
      std::memcpy(bytes + entriesAt + i * sizeof(entry), &entry, sizeof(entry));
      std::memcpy(bytes + namesAt, m_entries[i].second.c_str(), m_entries[i].second.size() + 1);
      namesAt += m_entries[i].second.size() + 1;
    }
    return buffer;
  }

 private:
  std::vector<std::pair<DWORD, std::string>> m_entries;
};

bool Find(const std::vector<DWORD>& buffer, const char* fileName, DWORD* id) {
  return installer::FindProviderInList(reinterpret_cast<const LINEPROVIDERLIST*>(buffer.data()),
                                       buffer.size() * sizeof(DWORD), fileName, id);
}

TEST(ProviderLookup, MatchesTheWholeFileNameIgnoringCaseAndStaysInsideTheList) {
  HandMadeList made;
  made.Add(3, "other.tsp");
  made.Add(7, "QUORVANTA.TSP");
  made.Add(9, "quorvanta.tsp");
  made.Add(11, "kestavon.tsp");
  const std::vector<DWORD> list = made.Build();
  DWORD id = 0;
  EXPECT_TRUE(Find(list, "quorvanta.tsp", &id));
  // Case is ignored and the first listed match wins, so the exactly spelled entry with id 9 is
  // never reached.
  EXPECT_EQ(id, 7u);  // the first match
  EXPECT_TRUE(Find(list, "kestavon.tsp", &id));
  EXPECT_EQ(id, 11u);
  EXPECT_FALSE(Find(list, "quorvanta", &id));
  EXPECT_FALSE(Find(list, "quorvanta.tsp.bak", &id));
  // The last name reaches past the used bytes: it is not read.
  EXPECT_FALSE(Find(made.Build(2), "kestavon.tsp", &id));
}

}  // namespace
