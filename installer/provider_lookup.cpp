/*
 * Reads the machine's provider list with lineGetProviderList and searches it by file name.
 * FindInstalledProvider grows a buffer until the whole list fits, then hands the bytes to
 * FindProviderInList, which walks the entry array and compares each bounded, NUL-trimmed name.
 */
#include "installer/provider_lookup.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "telephony/provider_folder.h"
#include "telephony/tapi_application.h"

namespace installer {
namespace {

constexpr DWORD kApiVersion = 0x00020002;
constexpr DWORD kInitialListSize = 24;

}  // namespace

bool FindProviderInList(const LINEPROVIDERLIST* list, std::size_t size, std::string_view fileName,
                        DWORD* permanentId) {
  if (size < sizeof(LINEPROVIDERLIST)) {
    return false;
  }
  // Every bound uses the smaller of the buffer size and the list's own used size, so neither a
  // short read nor an oversized dwUsedSize lets a read pass the buffer.
  const std::size_t used = std::min<std::size_t>(size, list->dwUsedSize);
  const auto* bytes = reinterpret_cast<const char*>(list);
  for (DWORD i = 0; i < list->dwNumProviders; ++i) {
    const std::size_t at =
        std::size_t{list->dwProviderListOffset} + std::size_t{i} * sizeof(LINEPROVIDERENTRY);
    // Entries are fixed-size records starting at dwProviderListOffset; the first entry that does
    // not fit ends the walk, since later entries lie further on.
    if (at + sizeof(LINEPROVIDERENTRY) > used) {
      break;
    }
    LINEPROVIDERENTRY entry;
    // The entry is copied out rather than cast, because its offset may leave it unaligned in the
    // byte buffer.
    std::memcpy(&entry, bytes + at, sizeof(entry));
    if (entry.dwProviderFilenameSize == 0 ||
        std::size_t{entry.dwProviderFilenameOffset} + entry.dwProviderFilenameSize > used) {
      continue;
    }
    // The size counts the terminating NUL.
    std::string_view name(bytes + entry.dwProviderFilenameOffset, entry.dwProviderFilenameSize);
    name = name.substr(0, name.find('\0'));
    if (telephony::SameFileName(name, fileName)) {
      *permanentId = entry.dwPermanentProviderID;
      return true;
    }
  }
  return false;
}

bool FindInstalledProvider(std::string_view fileName, DWORD* permanentId) {
  // DWORD elements keep the structure aligned.
  std::vector<DWORD> buffer(kInitialListSize / sizeof(DWORD));
  for (;;) {
    auto* list = reinterpret_cast<LINEPROVIDERLIST*>(buffer.data());
    const DWORD total = static_cast<DWORD>(buffer.size() * sizeof(DWORD));
    list->dwTotalSize = total;
    const LONG result = lineGetProviderList(kApiVersion, list);
    // A list that is too small is reported either as an error or as success with a larger needed
    // size; both lead to a resize.
    const bool tooSmall = result == LINEERR_STRUCTURETOOSMALL || (result == 0 && list->dwNeededSize > total);
    if (!tooSmall) {
      return result == 0 && FindProviderInList(list, total, fileName, permanentId);
    }
    // A needed size that does not grow would ask again forever.
    if (list->dwNeededSize <= total) {
      return false;
    }
    // Rounds the needed byte count up to whole DWORDs, e.g. 101 bytes give 26 elements, which is
    // 104 bytes.
    buffer.resize((std::size_t{list->dwNeededSize} + sizeof(DWORD) - 1) / sizeof(DWORD));
  }
}

}  // namespace installer
