// lineGetProviderList, lineAddProvider and lineRemoveProvider: the provider
// list of provider_list.h, with the providers' install and remove exports.
#include <cstring>
#include <string>
#include <vector>

#include "common/trace_log.h"
#include "telephony/provider_folder.h"
#include "telephony/provider_library.h"
#include "telephony/provider_list.h"
#include "telephony/provider_worker.h"
#include "telephony/tapi_application.h"
#include "telephony/var_struct.h"

namespace {

// Passed to the user-interface exports as their callback; every request through it answers
// LINEERR_OPERATIONUNAVAIL.
LONG NoUiCallback(DWORD_PTR, DWORD, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }

enum class Admin { Install, Remove, Config };

// Runs the provider's install, remove or configuration exports (the
// user-interface one first, as TAPI runs it in the application before the
// service runs the other) on a thread of their own; 0 when the provider has
// neither. Configuration is the user interface's alone.
LONG RunAdminExports(const std::filesystem::path& path, Admin admin, HWND owner, DWORD permanentId) {
  telephony::ProviderWorker worker("provider administration");
  return worker.Call([&]() -> LONG {
    std::string error;
    // The library is loaded inside the worker's call, so loading, the exports and the unique_ptr's
    // release run in that call.
    std::unique_ptr<telephony::ProviderLibrary> library = telephony::ProviderLibrary::Load(path, &error);
    if (!library) {
      TraceStream(ERROR) << "Provider administration: cannot load " << path.string() << ": " << error << std::endl;
      return LINEERR_NODRIVER;
    }
    const telephony::ProviderExports& e = library->exports();
    if (admin == Admin::Config) {
      // Configuration has no TSPI fallback: without the user-interface export it is unavailable.
      return e.uiProviderConfig != nullptr ? e.uiProviderConfig(&NoUiCallback, owner, permanentId)
                                           : LINEERR_OPERATIONUNAVAIL;
    }
    auto ui = admin == Admin::Install ? e.uiProviderInstall : e.uiProviderRemove;
    auto tspi = admin == Admin::Install ? e.providerInstall : e.providerRemove;
    LONG result = 0;
    if (ui != nullptr) {
      result = ui(&NoUiCallback, owner, permanentId);
    }
    // The TSPI export runs only when the user-interface export succeeded or is absent; a provider
    // with neither export gives 0, so its install or remove succeeds.
    if (result == 0 && tspi != nullptr) {
      result = tspi(owner, permanentId);
    }
    return result;
  });
}

LONG FillProviderList(LINEPROVIDERLIST* list) {
  std::vector<telephony::ProviderEntry> entries;
  if (!telephony::ReadProviderList(&entries)) {
    return LINEERR_INIFILECORRUPT;
  }
  const auto count = static_cast<DWORD>(entries.size());
  const DWORD listOffset = sizeof(LINEPROVIDERLIST);
  // The entries come right after the fixed part and the file names right after the entries. For
  // "a.tsp" and "bb.tsp", the texts take 6 + 7 = 13 bytes, and needed is sizeof(LINEPROVIDERLIST)
  // + 2 * sizeof(LINEPROVIDERENTRY) + 13.
  const DWORD listSize = count * static_cast<DWORD>(sizeof(LINEPROVIDERENTRY));
  DWORD textOffset = listOffset + listSize;
  std::vector<LINEPROVIDERENTRY> items(count);
  std::string texts;
  for (DWORD i = 0; i < count; ++i) {
    items[i].dwPermanentProviderID = entries[i].permanentId;
    // Offsets count from the start of the caller's structure, not from the text area.
    items[i].dwProviderFilenameOffset = textOffset + static_cast<DWORD>(texts.size());
    items[i].dwProviderFilenameSize = static_cast<DWORD>(entries[i].fileName.size() + 1);
    texts += entries[i].fileName;
    texts.push_back('\0');
  }
  const DWORD needed = textOffset + static_cast<DWORD>(texts.size());
  const DWORD total = list->dwTotalSize;
  // Only the fixed part is cleared; dwTotalSize is put back because the size checks rely on it.
  std::memset(list, 0, sizeof(LINEPROVIDERLIST));
  list->dwTotalSize = total;
  list->dwNeededSize = needed;
  list->dwUsedSize = sizeof(LINEPROVIDERLIST);
  // A short buffer gets only dwNeededSize and a used size of the fixed part, with dwNumProviders
  // left at 0.
  if (needed > total) {
    return 0;  // the caller grows its buffer to dwNeededSize and asks again
  }
  auto* base = reinterpret_cast<unsigned char*>(list);
  // An empty list has no storage to copy from.
  if (count != 0) std::memcpy(base + listOffset, items.data(), listSize);
  std::memcpy(base + textOffset, texts.data(), texts.size());
  list->dwNumProviders = count;
  list->dwProviderListSize = listSize;
  list->dwProviderListOffset = listOffset;
  list->dwUsedSize = needed;
  return 0;
}

}  // namespace

extern "C" {

LONG lineGetProviderList(DWORD dwAPIVersion, LINEPROVIDERLIST* lpProviderList) {
  // Versions outside the range are refused before the caller's buffer is checked or written.
  if (dwAPIVersion < 0x00010004 || dwAPIVersion > TAPI_CURRENT_VERSION) {
    return LINEERR_INCOMPATIBLEAPIVERSION;
  }
  if (const LONG check = telephony::CheckVarStructure(lpProviderList); check != 0) {
    return check;
  }
  return FillProviderList(lpProviderList);
}

LONG lineGetProviderListA(DWORD dwAPIVersion, LINEPROVIDERLIST* lpProviderList) {
  return lineGetProviderList(dwAPIVersion, lpProviderList);
}

LONG lineAddProviderA(LPCSTR lpszProviderFilename, HWND hwndOwner, LPDWORD lpdwPermanentProviderID) {
  FunctionTrace trace("lineAddProvider()", TAPI);
  if (lpszProviderFilename == nullptr || lpdwPermanentProviderID == nullptr) {
    return LINEERR_INVALPOINTER;
  }
  const std::string fileName = lpszProviderFilename;
  telephony::ProviderEntry existing;
  // A file name already on the list is refused before the name itself is checked.
  if (telephony::FindProviderEntry(fileName, &existing)) {
    return LINEERR_NOMULTIPLEINSTANCE;
  }
  if (fileName.empty() || fileName.find_first_of("/\\") != std::string::npos) {
    return LINEERR_INVALPARAM;  // a provider is named by its file name only
  }
  const std::filesystem::path path = telephony::FindProviderFile(fileName);
  if (path.empty()) {
    TraceStream(WARNING) << "lineAddProvider: no provider file " << fileName << " in "
                         << telephony::ProviderFolder().string() << std::endl;
    return LINEERR_NODRIVER;
  }
  DWORD id = 0;
  // The identifier is reserved before the install so the install exports receive the identifier
  // that is then stored.
  LONG result = telephony::ReserveProviderId(&id);
  if (result != 0) {
    return result;
  }
  result = RunAdminExports(path, Admin::Install, hwndOwner, id);
  if (result != 0) {
    TraceStream(WARNING) << "lineAddProvider: the install of " << fileName << " failed: 0x" << std::hex
                         << static_cast<DWORD>(result) << std::dec << std::endl;
    return result;
  }
  // The entry is stored only after the install succeeded, and the caller's identifier is written
  // only when storing succeeded too.
  result = telephony::StoreProviderEntry(id, fileName);
  if (result == 0) {
    *lpdwPermanentProviderID = id;
  }
  return result;
}

LONG lineAddProvider(LPCSTR lpszProviderFilename, HWND hwndOwner, LPDWORD lpdwPermanentProviderID) {
  return lineAddProviderA(lpszProviderFilename, hwndOwner, lpdwPermanentProviderID);
}

LONG lineConfigProvider(HWND hwndOwner, DWORD dwPermanentProviderID) {
  FunctionTrace trace("lineConfigProvider()", TAPI);
  std::vector<telephony::ProviderEntry> entries;
  if (!telephony::ReadProviderList(&entries)) {
    return LINEERR_INIFILECORRUPT;
  }
  for (const telephony::ProviderEntry& entry : entries) {
    if (entry.permanentId == dwPermanentProviderID) {
      const std::filesystem::path path = telephony::FindProviderFile(entry.fileName);
      // A listed provider whose file cannot be found gives LINEERR_NODRIVER; an unlisted
      // identifier gives LINEERR_INVALPARAM.
      return path.empty() ? LINEERR_NODRIVER : RunAdminExports(path, Admin::Config, hwndOwner, dwPermanentProviderID);
    }
  }
  return LINEERR_INVALPARAM;
}

LONG lineRemoveProvider(DWORD dwPermanentProviderID, HWND hwndOwner) {
  FunctionTrace trace("lineRemoveProvider()", TAPI);
  std::vector<telephony::ProviderEntry> entries;
  if (!telephony::ReadProviderList(&entries)) {
    return LINEERR_INIFILECORRUPT;
  }
  const telephony::ProviderEntry* entry = nullptr;
  // The loop keeps the last matching entry when the identifier appears more than once.
  for (const telephony::ProviderEntry& candidate : entries) {
    if (candidate.permanentId == dwPermanentProviderID) {
      entry = &candidate;
    }
  }
  if (entry == nullptr) {
    return LINEERR_INVALPARAM;
  }
  // A provider whose file is gone can still be taken off the list.
  const std::filesystem::path path = telephony::FindProviderFile(entry->fileName);
  if (!path.empty()) {
    const LONG result = RunAdminExports(path, Admin::Remove, hwndOwner, dwPermanentProviderID);
    // A failed remove export keeps the provider on the list.
    if (result != 0) {
      return result;
    }
  }
  // Reached when the file is gone or its remove exports succeeded.
  return telephony::DeleteProviderEntry(dwPermanentProviderID);
}

}  // extern "C"
