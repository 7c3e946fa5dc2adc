#pragma once

#include <cstddef>
#include <string_view>

#include "telephony/tapi_contract.h"

// Finds an installed provider in the machine's provider list.
namespace installer {

// The permanent provider identifier of the first listed provider whose file
// name equals `fileName` ignoring case. False when none is listed, and also
// when the list cannot be read (the provider then counts as not installed).
bool FindInstalledProvider(std::string_view fileName, DWORD* permanentId);

// The same search over a provider list already read: `list` points at
// `size` bytes holding a LINEPROVIDERLIST with its entries and names.
// Entries or names that reach past the list's used bytes are skipped.
bool FindProviderInList(const LINEPROVIDERLIST* list, std::size_t size, std::string_view fileName,
                        DWORD* permanentId);

}  // namespace installer
