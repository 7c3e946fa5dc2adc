/*
 * Set-up steps for the call road tests, each acting on the current system root and giving false
 * with a reason in *problem. RunSetUpProgram runs one built program, and SetUpWifiLine chains four
 * such runs. WriteServiceConfiguration turns a service trace level off in the registry, then fills
 * and saves the service's configuration under its store's lock. SetUpAgentClient and
 * TraceAgentToFile prepare the client side the same way.
 */
#include "integration/road_set_up.h"

#include "platform/private_folder.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "service/records/client_configuration.h"
#include "service/records/server_configuration_store.h"
#include "support/run_program.h"
#include "support/temp_root.h"

namespace testsupport {

// The first word of `command` names the built program and the rest are its arguments, so `command`
// must not be empty. For example, {"qline", "pin", "0"} runs qline with "pin 0", and if it fails
// *problem reads "qline pin 0 failed: " followed by the program's error output.
bool RunSetUpProgram(const std::vector<std::string>& command, const std::string& pin, std::string* problem) {
  ProgramOptions options;
  // An empty pin leaves QLINE_PIN out of the environment instead of setting it to an empty value.
  if (!pin.empty()) options.environment["QLINE_PIN"] = pin;
  const std::vector<std::string> args(command.begin() + 1, command.end());
  const ProgramResult result = RunProgram(BuiltProgram(command.front()), args, options);
  if (result.exitCode == 0) return true;
  std::string line;
  for (const std::string& word : command) line += word + " ";
  *problem = line + "failed: " + result.err;
  return false;
}

bool SetUpWifiLine(const std::string& name, uint16_t port, const std::string& pin, std::string* problem) {
  // The && chain stops at the first failing step, so the later steps never run and *problem keeps
  // that step's reason.
  return RunSetUpProgram({"tapictl", "providers", "add", "quorvanta.tsp"}, "", problem) &&
         RunSetUpProgram({"tapictl", "location", "set", "--country", "1", "--city", "212"}, "", problem) &&
         RunSetUpProgram({"qline", "add", "--name", name, "--wifi", "127.0.0.1", "--port", std::to_string(port),
                          "--cloud-fallback", "off"},
                         "", problem) &&
         RunSetUpProgram({"qline", "pin", "0"}, pin, problem);
}

bool WriteServiceConfiguration(uint16_t port, const std::string& lineName,
                               const std::function<void(CAddressSettings&)>& adjust, std::string* problem) {
  constexpr const char* kServiceTraceKey = "Software\\Zentavrix\\log\\Brackwen";
  platform::RegistryStore registry;
  if (registry.CreateKeyPath(kServiceTraceKey) != platform::kErrorSuccess ||
      registry.SetDword(kServiceTraceKey, "DebugLevel_FUNCTIONPATH", 0) != platform::kErrorSuccess) {
    *problem = "the service's trace switches could not be set";
    return false;
  }
  CServerConfigurationStore store;
  {
    // The lock is held only while the configuration is edited, and the block releases it before
    // SaveConfiguration runs.
    auto lock = store.lock();
    CServerConfiguration& configuration = store.configuration();
    configuration.SocketBindingAddress.set("127.0.0.1");
    configuration.SocketBindingPort.set(std::to_string(port));
    CAddressSettings& line = configuration.registerAddress(lineName);
    line.AddressName.set(lineName);
    adjust(line);
  }
  // Port 0 is reported as a failure before anything is saved, even though the configuration was
  // already filled in memory.
  if (port == 0 || !store.SaveConfiguration()) {
    *problem = "the service's configuration could not be written";
    return false;
  }
  return true;
}

bool SetUpAgentClient(uint16_t port, std::string* problem) {
  if (!RunSetUpProgram({"tapictl", "providers", "add", "kestavon.tsp"}, "", problem)) return false;
  CClientConfiguration configuration;
  configuration.ServerAddress.set("127.0.0.1");
  configuration.ServerPort.set(std::to_string(port));
  configuration.SaveConfiguration();
  return true;
}

bool TraceAgentToFile(std::string* traceFile, std::string* problem) {
  constexpr const char* kAgentTraceKey = "Software\\Zentavrix\\log\\TSP";
  platform::RegistryStore registry;
  if (registry.CreateKeyPath(kAgentTraceKey) != platform::kErrorSuccess ||
      registry.SetDword(kAgentTraceKey, "TraceToFile", 1) != platform::kErrorSuccess) {
    *problem = "the agent's trace switches could not be set";
    return false;
  }
  *traceFile = platform::PrivateFolder() + "TSP.log";
  return true;
}

}  // namespace testsupport
