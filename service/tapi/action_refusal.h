#pragma once

#include "service/records/call_action_info.h"
#include "service/records/call_action_result_info.h"
#include "service/records/client_request_info.h"
#include "telephony/tapi_contract.h"

// The result of a call action that was not started: the request's CallID
// and RequestID, with `code` (a LINEERR_ code) as both CallActionResult and
// Error, so the requesting client recognises the answer to its request.
void FillRefusal(const CCallActionInfo& request, LONG code, CCallActionResultInfo& result);

// The same answer to a client request the service could not take; it
// carries the request's RequestID and an empty CallID.
void FillRefusal(const CClientRequestInfo& request, LONG code, CCallActionResultInfo& result);

// The result of work done at once (nothing to wait for): Error 0.
void FillDone(const CCallActionInfo& request, CCallActionResultInfo& result);
