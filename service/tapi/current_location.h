#pragma once

#include <optional>
#include <ostream>

#include "telephony/tapi_contract.h"

// Reads the telephony locations of application `hLineApp`, writes one line
// per location (name, city code, country code) to `listing` and returns the
// identifier of the current one; nullopt (traced) when they cannot be read.
std::optional<DWORD> ReadCurrentLocationId(HLINEAPP hLineApp, std::ostream& listing);
