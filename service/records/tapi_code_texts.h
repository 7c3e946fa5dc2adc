#pragma once

#include <cstdint>
#include <string>

#include "telephony/tapi_contract.h"

// Readable texts of telephony codes for the trace log.

// "Error: LINEERR_..." for a TAPI error code, "Error: " for 0 and
// 0x80000000, "Unknown LINEERR_ code: 0x..." for everything else.
std::string LineErrorText(LONG code);

// A telephony message with its parameters, for example
// "LINE_CALLSTATE; LINECALLSTATE_DISCONNECTED: LINEDISCONNECTMODE_BUSY".
std::string LineMessageText(const LINEMESSAGE& message);

// The names of the bits set in `value`: names[0] names the value 0 and
// names[i] the bit 2^(i-1); null or empty entries name nothing. Names are
// joined with ", " from the lowest bit; bits without a name are added as
// "Unknown flags '0x...'".
std::string FlagNamesText(std::uint64_t value, const char* const* names, unsigned count);
