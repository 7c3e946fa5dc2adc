#pragma once

#include <string>
#include <vector>

#include "telephony/tapi_contract.h"

// The dialling locations of the machine, kept in the registry store below
// "Software\Zentavrix\Telephony\Locations": one subkey per location with the
// values "Name", "CountryCode" and "CityCode" (texts of digits, at most 7
// characters, so they fit the 8-byte buffers of tapiGetLocationInfoA), and
// "CurrentLocation" on the key. A system that has none gets one location
// ("My Location", identifier 1, both codes empty) at first use. Every
// function opens the store itself; safe from any thread and process. The
// list read is kept in memory until the store changes.
namespace telephony {

struct Location {
  DWORD id = 0;
  std::string name;
  std::string countryCode;
  std::string cityCode;
};

struct LocationList {
  std::vector<Location> locations;  // in identifier order
  DWORD currentId = 0;
};

// Reads all locations; false when the store cannot be read.
bool ReadLocations(LocationList* list);

// The current location; false when the store cannot be read.
bool ReadCurrentLocation(Location* location);

// Whether `code` may be stored as a country or city code (digits only, at
// most 7 of them; empty allowed).
bool IsValidLocationCode(const std::string& code);

// Changes the location `location.id` (name, codes); an empty name keeps the
// old one. LINEERR_INVALLOCATION for an unknown identifier, LINEERR_INVALPARAM
// for an invalid code, LINEERR_OPERATIONFAILED when the store fails.
LONG UpdateLocation(const Location& location);

// Adds a location and returns its new identifier in `*id`.
LONG AddLocation(const std::string& name, const std::string& countryCode, const std::string& cityCode, DWORD* id);

// Makes `id` the current location (LINEERR_INVALLOCATION when unknown).
LONG SetCurrentLocation(DWORD id);

}  // namespace telephony
