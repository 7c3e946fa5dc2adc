#pragma once

#include "telephony/tapi_contract.h"

class CProviderTapiLine;
struct CProviderTapiCall;

// The capability and status structures of the agent's line, filled as TAPI
// hands them in: total size set, needed and used size preset to the fixed
// part. Texts are appended after the fixed part while they fit; the needed
// size always grows by them. Fields not named stay as TAPI passed them.
namespace agent {

void FillDevCaps(DWORD deviceID, DWORD lineDeviceIDBase, DWORD permanentProviderID, LINEDEVCAPS* caps);
// 0 for the line's only address (0), else LINEERR_INVALADDRESSID after filling.
LONG FillAddressCaps(DWORD deviceID, DWORD addressID, LINEADDRESSCAPS* caps);
void FillAddressStatus(const CProviderTapiLine& line, LINEADDRESSSTATUS* status);
// `line` may be null (no line handle given).
void FillLineDevStatus(const CProviderTapiLine* line, LINEDEVSTATUS* status);
void FillCallInfo(const CProviderTapiLine& line, const CProviderTapiCall& call, LINECALLINFO* info);
void FillCallStatus(const CProviderTapiLine& line, const CProviderTapiCall& call, LINECALLSTATUS* status);

}  // namespace agent
