#include "telephony/locations.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "common/trace_log.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "telephony/store_lock.h"

namespace telephony {
namespace {

constexpr const char* kLocationsKey = "Software\\Zentavrix\\Telephony\\Locations";

std::string LocationKey(DWORD id) {
  char name[32];
  std::snprintf(name, sizeof(name), "Location%u", id);
  return std::string(kLocationsKey) + "\\" + name;
}

std::string ReadText(platform::RegistryStore& store, const std::string& key, const char* name) {
  platform::RegistryValue value;
  if (store.GetValue(key, name, &value) == platform::kErrorSuccess && value.type == platform::RegistryValueType::String) {
    return value.text;
  }
  return {};
}

DWORD ReadNumber(platform::RegistryStore& store, const std::string& key, const char* name, DWORD fallback) {
  platform::RegistryValue value;
  if (store.GetValue(key, name, &value) == platform::kErrorSuccess && value.type == platform::RegistryValueType::Dword) {
    return value.dword;
  }
  return fallback;
}

bool WriteLocation(platform::RegistryStore& store, const Location& location) {
  const std::string key = LocationKey(location.id);
  return store.CreateKeyPath(key) == platform::kErrorSuccess &&
         store.SetString(key, "Name", location.name) == platform::kErrorSuccess &&
         store.SetString(key, "CountryCode", location.countryCode) == platform::kErrorSuccess &&
         store.SetString(key, "CityCode", location.cityCode) == platform::kErrorSuccess;
}

// Reads the list as stored; an empty list when there is none yet.
bool ReadStored(platform::RegistryStore& store, LocationList* list) {
  list->locations.clear();
  std::vector<std::string> names;
  const uint32_t result = store.EnumSubKeys(kLocationsKey, &names);
  if (result == platform::kErrorFileNotFound) {
    return true;
  }
  if (result != platform::kErrorSuccess) {
    return false;
  }
  for (const std::string& name : names) {
    const std::string_view prefix = "Location";
    const std::string digits = name.size() > prefix.size() ? name.substr(prefix.size()) : std::string();
    if (name.compare(0, prefix.size(), prefix) != 0 || digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const auto id = static_cast<DWORD>(std::stoul(digits));
    const std::string key = LocationKey(id);
    list->locations.push_back({id, ReadText(store, key, "Name"), ReadText(store, key, "CountryCode"),
                               ReadText(store, key, "CityCode")});
  }
  std::sort(list->locations.begin(), list->locations.end(),
            [](const Location& a, const Location& b) { return a.id < b.id; });
  list->currentId = ReadNumber(store, kLocationsKey, "CurrentLocation", 0);
  return true;
}

// Reads the list, creating the first location when the system has none.
bool ReadEnsured(platform::RegistryStore& store, LocationList* list) {
  if (!ReadStored(store, list)) {
    return false;
  }
  if (list->locations.empty()) {
    StoreLock lock;
    if (!ReadStored(store, list)) {
      return false;
    }
    if (list->locations.empty()) {
      const Location first{1, "My Location", "", ""};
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
  if (!currentKnown) {
    list->currentId = list->locations.front().id;
  }
  return true;
}

// Makes sure the first location exists (which may take the lock itself),
// then takes the store lock for a change and reads the list under it.
bool LockAndRead(platform::RegistryStore& store, std::optional<StoreLock>* lock, LocationList* list) {
  if (!ReadEnsured(store, list)) {
    return false;
  }
  lock->emplace();
  return ReadStored(store, list);
}

}  // namespace

bool IsValidLocationCode(const std::string& code) {
  return code.size() <= 7 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ReadLocations(LocationList* list) {
  platform::RegistryStore store;
  return ReadEnsured(store, list);
}

bool ReadCurrentLocation(Location* location) {
  LocationList list;
  if (!ReadLocations(&list)) {
    return false;
  }
  for (const Location& l : list.locations) {
    if (l.id == list.currentId) {
      *location = l;
      return true;
    }
  }
  return false;
}

LONG UpdateLocation(const Location& location) {
  if (!IsValidLocationCode(location.countryCode) || !IsValidLocationCode(location.cityCode)) {
    return LINEERR_INVALPARAM;
  }
  platform::RegistryStore store;
  LocationList list;
  std::optional<StoreLock> lock;
  if (!LockAndRead(store, &lock, &list)) {
    return LINEERR_OPERATIONFAILED;
  }
  auto it = std::find_if(list.locations.begin(), list.locations.end(),
                         [&](const Location& l) { return l.id == location.id; });
  if (it == list.locations.end()) {
    return LINEERR_INVALLOCATION;
  }
  Location changed = location;
  if (changed.name.empty()) {
    changed.name = it->name;
  }
  return WriteLocation(store, changed) ? 0 : LINEERR_OPERATIONFAILED;
}

LONG AddLocation(const std::string& name, const std::string& countryCode, const std::string& cityCode, DWORD* id) {
  if (name.empty() || !IsValidLocationCode(countryCode) || !IsValidLocationCode(cityCode)) {
    return LINEERR_INVALPARAM;
  }
  platform::RegistryStore store;
  LocationList list;
  std::optional<StoreLock> lock;
  if (!LockAndRead(store, &lock, &list)) {
    return LINEERR_OPERATIONFAILED;
  }
  DWORD next = ReadNumber(store, kLocationsKey, "NextLocationID", 1);
  for (const Location& l : list.locations) {
    next = std::max(next, l.id + 1);
  }
  if (!WriteLocation(store, {next, name, countryCode, cityCode}) ||
      store.SetDword(kLocationsKey, "NextLocationID", next + 1) != platform::kErrorSuccess) {
    return LINEERR_OPERATIONFAILED;
  }
  *id = next;
  return 0;
}

LONG SetCurrentLocation(DWORD id) {
  platform::RegistryStore store;
  LocationList list;
  if (!ReadEnsured(store, &list)) {
    return LINEERR_OPERATIONFAILED;
  }
  if (std::none_of(list.locations.begin(), list.locations.end(), [&](const Location& l) { return l.id == id; })) {
    return LINEERR_INVALLOCATION;
  }
  return store.SetDword(kLocationsKey, "CurrentLocation", id) == platform::kErrorSuccess ? 0 : LINEERR_OPERATIONFAILED;
}

}  // namespace telephony
