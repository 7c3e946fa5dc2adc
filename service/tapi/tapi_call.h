#pragma once

#include "service/records/call_state_info.h"
#include "service/tapi/caller_translation.h"
#include "telephony/tapi_contract.h"

// One call on a line of the host, as the line's address keeps it: created by
// the first event or action that names the call, destroyed when the call
// goes idle, fails to start or is closed. Owned by its address's call list.
struct CTapiCall {
  HCALL hCall = 0;                       // 0 until the runtime has given one
  LONG pendingRequestId = 0;             // request number of the action last started on it
  CCallStateInfo stateInfo;              // what is reported to the clients
  CCallerTranslation callerTranslation;  // keeps CallerID the same for the call's life
};
