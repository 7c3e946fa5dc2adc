/*
 * Fills a call action result from the request it answers. The IDs come from the request, and the
 * given code, or 0 for FillDone, is set as both the action result and the error. A client request
 * has no CallID, so that field is left unset.
 */
#include "service/tapi/action_refusal.h"

void FillRefusal(const CCallActionInfo& request, LONG code, CCallActionResultInfo& result) {
  result.CallID.set(request.CallID.get());
  result.RequestID.set(request.RequestID.get());
  result.CallActionResult.set(code);
  result.Error.set(code);
}

void FillRefusal(const CClientRequestInfo& request, LONG code, CCallActionResultInfo& result) {
  result.RequestID.set(request.RequestID.get());
  result.CallActionResult.set(code);
  result.Error.set(code);
}

void FillDone(const CCallActionInfo& request, CCallActionResultInfo& result) {
  result.CallID.set(request.CallID.get());
  result.RequestID.set(request.RequestID.get());
  result.CallActionResult.set(0);
  result.Error.set(0);
}
