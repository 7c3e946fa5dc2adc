#pragma once

#include "telephony/tapi_contract.h"

// Ends a lineWaitForMessageEvent on `hEvent` early (it returns WAIT_TIMEOUT
// when no message is there), so a thread that waits for messages and also
// carries out work queued by other threads picks that work up at once. A
// wake while nobody waits ends the next wait. An unknown handle is ignored.
namespace telephony {

void WakeMessageWait(HANDLE hEvent);

}  // namespace telephony
