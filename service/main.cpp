// brackwen: the line-sharing service (Kestavon). Runs under the service
// manager, or with the operator's console in a terminal, and installs,
// removes, starts and stops its own unit.
#include <string>
#include <string_view>

#include "service/host/host_command_line.h"
#include "service/host/service_host_main.h"
#include "service/server/tapi_server.h"
#include "cli/standard_options.h"

int main(int argc, char** argv) {
  const cli::ProgramText program{"brackwen", kHostUsage, kHostHelp};
  if (const std::optional<int> answered = cli::AnswerHelpOrVersion(program, argc, argv)) return *answered;
  // A mistyped GNU option is a mistake, not a request to run as the service.
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first.starts_with("--") && HostActionOf(first) == HostAction::Service) {
    return cli::UsageError(program, "unknown option " + std::string(first));
  }
  return RunServiceHost<CTapiServer>(argc, argv);
}
