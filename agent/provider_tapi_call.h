#pragma once

#include "service/records/call_state_info.h"
#include "telephony/tapi_contract.h"

class CProviderTapiLine;

// One call TAPI knows on the agent's line. Its address is the driver call
// handle handed to TAPI, valid until TAPI closes the call. The line owns it
// (shared with a receive thread that is working on it) and guards `state`
// with its lock.
struct CProviderTapiCall {
  HTAPICALL htCall = nullptr;           // TAPI's handle; null until TAPI gives one
  CProviderTapiLine* line = nullptr;    // the line that holds the call
  CCallStateInfo state;                 // last known state; its CallID names the call to the service
  bool stateReceived = false;           // the service has reported a state of the call
};
