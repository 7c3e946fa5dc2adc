#pragma once

#include <string>

#include "telephony/tapi_contract.h"

// Readable names of telephony codes for traces and tools: the TAPI
// constant names ("LINE_CALLSTATE", "LINECALLSTATE_DIALING",
// "LINEERR_CALLUNAVAIL"); unknown values read as "0x" and their hex digits.
namespace telephony {

std::string MessageName(DWORD message);
std::string CallStateName(DWORD state);
std::string ErrorName(LONG result);  // "0" for success
std::string PrivilegeNames(DWORD privileges);    // bits joined with "|", "0" for none
std::string CallInfoStateNames(DWORD states);    // bits joined with "|"
std::string Hex(DWORD value);                    // "0x80000005"

}  // namespace telephony
