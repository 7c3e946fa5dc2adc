#pragma once

#include <string>
#include <vector>

#include "telephony/tapi_contract.h"

// The providers of the machine, in the order they were added, kept in the
// registry store below "Software\Zentavrix\Telephony\Providers": one subkey
// per provider named by its permanent provider identifier (zero-padded, so
// the names sort in the order of adding) with the value "ProviderFilename",
// and "NextProviderID" on the key. Changes hold the store lock, so processes
// that add at the same time get distinct identifiers. Provider code is not
// run here (see lineAddProvider for the install exports).
namespace telephony {

struct ProviderEntry {
  DWORD permanentId = 0;
  std::string fileName;  // as added
};

// Reads the list; false when the store cannot be read.
bool ReadProviderList(std::vector<ProviderEntry>* entries);

// The entry whose file name equals `fileName` ignoring case, or none.
bool FindProviderEntry(const std::string& fileName, ProviderEntry* entry);

// Takes the next permanent provider identifier (never handed out twice).
LONG ReserveProviderId(DWORD* id);

// Lists `fileName` under the reserved identifier `id`;
// LINEERR_NOMULTIPLEINSTANCE when a provider of that file name (ignoring
// case) is listed already.
LONG StoreProviderEntry(DWORD id, const std::string& fileName);

// Takes the provider `id` off the list; LINEERR_INVALPARAM when not listed.
LONG DeleteProviderEntry(DWORD id);

}  // namespace telephony
