/*
 * Forwards the wake to the remote runtime when one is current, else to the local runtime; with
 * neither, nothing happens.
 */
#include "telephony/message_wait_wake.h"

#include <memory>

#include "telephony/line_runtime.h"
#include "telephony/remote_runtime.h"

namespace telephony {

void WakeMessageWait(HANDLE hEvent) {
  if (std::shared_ptr<RemoteRuntime> remote = RemoteRuntime::Current()) {
    remote->WakeEventWait(hEvent);
  } else if (std::shared_ptr<Runtime> runtime = Runtime::Current()) {
    runtime->WakeEventWait(hEvent);
  }
}

}  // namespace telephony
