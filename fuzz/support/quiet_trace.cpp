/*
 * Stops trace writing: standard output off, debug output dropped by hook.
 */
#include "support/quiet_trace.h"

#include <string>

#include "common/trace_log.h"

namespace fuzzsupport {

void QuietTrace() {
  SetTraceToStandardOutput(false);
  SetDebugOutputHook([](const std::string&) {});
}

}  // namespace fuzzsupport
