/*
 * Reads and changes the registry list of telephony providers, each a subkey named by a ten-digit
 * identifier with a ProviderFilename value. All reads go through ReadEntries, which skips subkeys
 * that are not ten decimal digits or have no file name. The three changing functions take the
 * store lock before reading, so their check and their write are not interleaved with another
 * writer's; ReserveProviderId hands out the identifier that StoreProviderEntry then lists a file
 * under.
 */
#include "telephony/provider_list.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/trace_log.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "telephony/provider_folder.h"
#include "telephony/store_lock.h"
#include "telephony/store_values.h"

namespace telephony {
namespace {

constexpr const char* kProvidersKey = "Software\\Zentavrix\\Telephony\\Providers";

// Zero-pads to ten digits: id 42 gives the subkey name 0000000042, which ReadEntries accepts back
// since it is exactly ten digits.
std::string EntryKey(DWORD id) {
  char name[16];
  std::snprintf(name, sizeof(name), "%010u", id);
  return std::string(kProvidersKey) + "\\" + name;
}

bool ReadEntries(platform::RegistryStore& store, std::vector<ProviderEntry>* entries) {
  entries->clear();
  std::vector<std::string> names;
  if (!ReadSubKeyNames(store, kProvidersKey, &names)) {
    return false;
  }
  for (const std::string& name : names) {
    if (name.size() != 10 || !AllDecimalDigits(name)) {
      continue;
    }
    // An entry without a file name is one being written by another process.
    std::string fileName = ReadStoredText(store, std::string(kProvidersKey) + "\\" + name, "ProviderFilename");
    if (fileName.empty()) {
      continue;
    }
    entries->push_back({static_cast<DWORD>(std::stoul(name)), std::move(fileName)});
  }
  return true;
}

}  // namespace

bool ReadProviderList(std::vector<ProviderEntry>* entries) {
  platform::RegistryStore store;
  return ReadEntries(store, entries);
}

bool FindProviderEntry(const std::string& fileName, ProviderEntry* entry) {
  std::vector<ProviderEntry> entries;
  if (!ReadProviderList(&entries)) {
    return false;
  }
  for (const ProviderEntry& candidate : entries) {
    if (SameFileName(candidate.fileName, fileName)) {
      *entry = candidate;
      return true;
    }
  }
  return false;
}

LONG ReserveProviderId(DWORD* id) {
  platform::RegistryStore store;
  StoreLock lock;
  std::vector<ProviderEntry> entries;
  // The key is created here so SetDword below can write the counter even when no provider has been
  // listed yet.
  if (!ReadEntries(store, &entries) || store.CreateKeyPath(kProvidersKey) != platform::kErrorSuccess) {
    return LINEERR_OPERATIONFAILED;
  }
  // The identifier is the larger of the stored counter and one past the highest listed identifier:
  // a counter of 5 with entries 3 and 7 gives 8, and 9 is stored for the next caller.
  DWORD next = ReadStoredNumber(store, kProvidersKey, "NextProviderID", 1);
  for (const ProviderEntry& entry : entries) {
    next = std::max(next, entry.permanentId + 1);
  }
  if (store.SetDword(kProvidersKey, "NextProviderID", next + 1) != platform::kErrorSuccess) {
    return LINEERR_OPERATIONFAILED;
  }
  *id = next;
  return 0;
}

LONG StoreProviderEntry(DWORD id, const std::string& fileName) {
  platform::RegistryStore store;
  StoreLock lock;
  std::vector<ProviderEntry> entries;
  if (!ReadEntries(store, &entries)) {
    return LINEERR_OPERATIONFAILED;
  }
  for (const ProviderEntry& entry : entries) {
    if (SameFileName(entry.fileName, fileName)) {
      return LINEERR_NOMULTIPLEINSTANCE;
    }
  }
  const std::string key = EntryKey(id);
  if (store.CreateKeyPath(key) != platform::kErrorSuccess ||
      store.SetString(key, "ProviderFilename", fileName) != platform::kErrorSuccess) {
    // Removes a half-written subkey; one left without ProviderFilename would be skipped by readers
    // anyway.
    store.DeleteKeyTree(key);
    return LINEERR_OPERATIONFAILED;
  }
  TraceStream(INFO) << "Provider list: added " << fileName << " as " << id << std::endl;
  return 0;
}

LONG DeleteProviderEntry(DWORD id) {
  platform::RegistryStore store;
  StoreLock lock;
  const std::string key = EntryKey(id);
  // Opening first tells an unknown identifier, reported as LINEERR_INVALPARAM, apart from a store
  // that fails to delete.
  if (store.OpenKey(key) != platform::kErrorSuccess) {
    return LINEERR_INVALPARAM;
  }
  if (store.DeleteKeyTree(key) != platform::kErrorSuccess) {
    return LINEERR_OPERATIONFAILED;
  }
  TraceStream(INFO) << "Provider list: removed " << id << std::endl;
  return 0;
}

}  // namespace telephony
