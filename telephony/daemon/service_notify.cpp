/*
 * Passes the two lifecycle states to the service manager through sd_notify, and traces a warning
 * when sd_notify reports an error.
 */
#include "telephony/daemon/service_notify.h"

#include <systemd/sd-daemon.h>

#include "common/trace_log.h"

namespace telephonyd {

namespace {

void Notify(const char* state) {
  const int result = sd_notify(0, state);
  if (result < 0) {
    TraceStream(WARNING) << "telephonyd: cannot tell the service manager " << state << std::endl;
  }
}

}  // namespace

void NotifyReady() {
  Notify("READY=1");
}

void NotifyStopping() {
  Notify("STOPPING=1");
}

}  // namespace telephonyd
