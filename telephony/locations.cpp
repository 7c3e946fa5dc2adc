/*
 * Keeps the machine's dialling locations as one store subkey per location below a fixed key, with
 * "CurrentLocation" and "NextLocationID" as values on that key. ReadStored turns the subkeys into
 * a list sorted by identifier. ReadEnsured adds creation of the first location under StoreLock and
 * replaces a current identifier that names no location. Readers go through ReadLocations, which
 * gives ReadEnsured to a RegistrySnapshot as its way to refill. Add and update go through
 * ChangeLocations, which re-reads the list under StoreLock so that each check and its write see
 * the same list.
 */
#include "telephony/locations.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "common/trace_log.h"
#include "platform/registry_snapshot.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "telephony/store_lock.h"
#include "telephony/store_values.h"

namespace telephony {
namespace {

constexpr const char* kLocationsKey = "Software\\Zentavrix\\Telephony\\Locations";

// For id 12 this gives the locations key followed by "\Location12"; ReadStored finds identifiers
// only in subkeys named this way.
std::string LocationKey(DWORD id) {
  char name[32];
  std::snprintf(name, sizeof(name), "Location%u", id);
  return std::string(kLocationsKey) + "\\" + name;
}

// The key is created first, then the three values are written in order; evaluation stops at the
// first failure, so values written before it stay in the store.
bool WriteLocation(platform::RegistryStore& store, const Location& location) {
  const std::string key = LocationKey(location.id);
  return store.CreateKeyPath(key) == platform::kErrorSuccess &&
         store.SetString(key, "Name", location.name) == platform::kErrorSuccess &&
         store.SetString(key, "CountryCode", location.countryCode) == platform::kErrorSuccess &&
         store.SetString(key, "CityCode", location.cityCode) == platform::kErrorSuccess;
}

// Reads the list as stored; an empty list when there is none yet.
bool ReadStored(platform::RegistryStore& store, LocationList* list) {
  // Cleared first so a failed or repeated read never adds to entries left from an earlier call.
  list->locations.clear();
  std::vector<std::string> names;
  if (!ReadSubKeyNames(store, kLocationsKey, &names)) {
    return false;
  }
  for (const std::string& name : names) {
    const std::string_view prefix = "Location";
    const std::string digits = name.size() > prefix.size() ? name.substr(prefix.size()) : std::string();
    // Only "Location" followed by 1 to 9 decimal digits is taken: "Location7" gives id 7, while
    // "Location", "LocationX" and other names are skipped. Nine digits reach at most 999999999,
    // which fits a DWORD.
    if (name.compare(0, prefix.size(), prefix) != 0 || digits.empty() || digits.size() > 9 || !AllDecimalDigits(digits)) {
      continue;
    }
    const auto id = static_cast<DWORD>(std::stoul(digits));
    const std::string key = LocationKey(id);
    list->locations.push_back({id, ReadStoredText(store, key, "Name"), ReadStoredText(store, key, "CountryCode"),
                               ReadStoredText(store, key, "CityCode")});
  }
  // Sorted here because the order of the subkey names is not relied on, and LocationList keeps its
  // entries in identifier order.
  std::sort(list->locations.begin(), list->locations.end(),
            [](const Location& a, const Location& b) { return a.id < b.id; });
  // Gives 0 when the value is missing; nothing here checks that the number names a listed
  // location.
  list->currentId = ReadStoredNumber(store, kLocationsKey, "CurrentLocation", 0);
  return true;
}

// Reads the list, creating the first location when the system has none.
bool ReadEnsured(platform::RegistryStore& store, LocationList* list) {
  if (!ReadStored(store, list)) {
    return false;
  }
  // The first read takes no lock, so the usual case costs no lock. An empty list is read again
  // under StoreLock because another caller may have created the first location in between.
  if (list->locations.empty()) {
    StoreLock lock;
    if (!ReadStored(store, list)) {
      return false;
    }
    if (list->locations.empty()) {
      const Location first{1, "My Location", "", ""};
      // The first location takes identifier 1 and NextLocationID is set to 2, so the first
      // AddLocation starts at 2.
      if (!WriteLocation(store, first) || store.SetDword(kLocationsKey, "CurrentLocation", 1) != platform::kErrorSuccess ||
          store.SetDword(kLocationsKey, "NextLocationID", 2) != platform::kErrorSuccess) {
        TraceStream(ERROR) << "Locations: cannot create the first location" << std::endl;
        return false;
      }
      list->locations.push_back(first);
      list->currentId = 1;
    }
  }
  const bool currentKnown = std::any_of(list->locations.begin(), list->locations.end(),
                                        [&](const Location& l) { return l.id == list->currentId; });
  // A current identifier that is 0 or names no listed location falls back to the lowest
  // identifier. The list is not empty at this point. Only the copy in memory changes; the store
  // keeps its value.
  if (!currentKnown) {
    list->currentId = list->locations.front().id;
  }
  return true;
}

// Makes sure the first location exists (which may take the lock itself),
// then takes the store lock and runs `change(store, list)` on the list read
// under it; LINEERR_OPERATIONFAILED when the list cannot be read.
template <class Change>
LONG ChangeLocations(Change&& change) {
  platform::RegistryStore store;
  LocationList list;
  // ReadEnsured runs before this function takes the lock because ReadEnsured may take StoreLock
  // itself.
  if (!ReadEnsured(store, &list)) {
    return LINEERR_OPERATIONFAILED;
  }
  StoreLock lock;
  // The earlier read may be stale once the lock is held, so the list is read again. `change` then
  // runs while the lock is held.
  if (!ReadStored(store, &list)) {
    return LINEERR_OPERATIONFAILED;
  }
  return change(store, list);
}

}  // namespace

// The empty code is valid; "0044" is valid, and "12345678" (8 characters) is not.
bool IsValidLocationCode(const std::string& code) {
  return code.size() <= 7 && AllDecimalDigits(code);
}

bool ReadLocations(LocationList* list) {
  // Read on the road of every call (its numbers are rewritten for the
  // current location), so the list is kept until the store changes.
  static platform::RegistrySnapshot<LocationList> kept;
  // The refill uses ReadEnsured, so a read can also create the first location.
  return kept.Read(list, [](LocationList* fresh) {
    platform::RegistryStore store;
    return ReadEnsured(store, fresh);
  });
}

bool ReadCurrentLocation(Location* location) {
  LocationList list;
  if (!ReadLocations(&list)) {
    return false;
  }
  // Looks up currentId in the list; false only when no entry carries it.
  for (const Location& l : list.locations) {
    if (l.id == list.currentId) {
      *location = l;
      return true;
    }
  }
  return false;
}

LONG UpdateLocation(const Location& location) {
  // Codes are checked before any store access. Both codes are always written, so an empty code
  // clears the stored one.
  if (!IsValidLocationCode(location.countryCode) || !IsValidLocationCode(location.cityCode)) {
    return LINEERR_INVALPARAM;
  }
  return ChangeLocations([&](platform::RegistryStore& store, const LocationList& list) -> LONG {
    auto it = std::find_if(list.locations.begin(), list.locations.end(),
                           [&](const Location& l) { return l.id == location.id; });
    if (it == list.locations.end()) {
      return LINEERR_INVALLOCATION;
    }
    Location changed = location;
    if (changed.name.empty()) {
      // Only the name falls back to the stored value when it is empty.
      changed.name = it->name;
    }
    return WriteLocation(store, changed) ? 0 : LINEERR_OPERATIONFAILED;
  });
}

LONG AddLocation(const std::string& name, const std::string& countryCode, const std::string& cityCode, DWORD* id) {
  if (name.empty() || !IsValidLocationCode(countryCode) || !IsValidLocationCode(cityCode)) {
    return LINEERR_INVALPARAM;
  }
  return ChangeLocations([&](platform::RegistryStore& store, const LocationList& list) -> LONG {
    // The stored counter (1 when missing) is raised past every listed id. With a stored 2 and
    // locations 1 and 5, next is 6, and 7 is stored for the following call.
    DWORD next = ReadStoredNumber(store, kLocationsKey, "NextLocationID", 1);
    for (const Location& l : list.locations) {
      next = std::max(next, l.id + 1);
    }
    if (!WriteLocation(store, {next, name, countryCode, cityCode}) ||
        store.SetDword(kLocationsKey, "NextLocationID", next + 1) != platform::kErrorSuccess) {
      return LINEERR_OPERATIONFAILED;
    }
    *id = next;
    return 0;
  });
}

LONG SetCurrentLocation(DWORD id) {
  platform::RegistryStore store;
  LocationList list;
  if (!ReadEnsured(store, &list)) {
    return LINEERR_OPERATIONFAILED;
  }
  // The identifier must be among the listed locations, including one created just now by
  // ReadEnsured.
  if (std::none_of(list.locations.begin(), list.locations.end(), [&](const Location& l) { return l.id == id; })) {
    return LINEERR_INVALLOCATION;
  }
  return store.SetDword(kLocationsKey, "CurrentLocation", id) == platform::kErrorSuccess ? 0 : LINEERR_OPERATIONFAILED;
}

}  // namespace telephony
