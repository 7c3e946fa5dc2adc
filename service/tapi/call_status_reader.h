#pragma once

#include <string>

#include "service/records/call_state_info.h"
#include "telephony/tapi_contract.h"

// Reads what the telephony runtime knows of a call (its LINECALLINFO and
// LINECALLSTATUS) into a call record: reason, origin, bearer mode, the state
// mode, the ten number and name texts and the five call features. The call
// state itself is left alone: it comes with the state event. False (traced)
// when either structure cannot be read; the record may then be half filled.
bool ReadCallStatus(HCALL hCall, CCallStateInfo& info);

// The text of a variable part of a telephony structure: the bytes at
// `offset`, at most `size` and at most 1023 of them, up to the first NUL;
// empty when offset or size is 0 or the part lies outside `total` bytes.
std::string VarText(const void* structure, DWORD total, DWORD offset, DWORD size);
