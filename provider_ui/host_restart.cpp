#include "provider_ui/host_restart.h"

#include "common/trace_log.h"
#include "platform/process.h"

std::string RestartTelephonyHost(std::string_view command) {
  int exitCode = 0;
  const uint32_t error = platform::RunProcess(command, &exitCode);
  std::string problem;
  if (error != 0) {
    problem = "\"" + std::string(command) + "\" cannot be started (error " + std::to_string(error) + ")";
  } else if (exitCode != 0) {
    problem = "\"" + std::string(command) + "\" ended with status " + std::to_string(exitCode);
  }
  if (!problem.empty()) TraceStream(ERROR) << "RestartTelephonyHost(): " << problem << std::endl;
  return problem;
}
