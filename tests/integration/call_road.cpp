#include "integration/call_road.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "service/records/client_configuration.h"
#include "service/records/server_configuration_store.h"
#include "support/run_program.h"

namespace testsupport {

using namespace std::chrono_literals;

namespace {

constexpr const char* kPin = "4711";  // the line's and the phone's: messages are encrypted on the way
constexpr const char* kServiceTraceKey = "Software\\Zentavrix\\log\\Brackwen";

}  // namespace

uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

bool CallRoad::SetUp(const std::vector<std::string>& phoneArgs) {
  if (!SetUpHost(phoneArgs)) return false;
  // Started once the host's provider list and line are set: it reads them at its start.
  if (m_withTelephonyd && !m_telephonyd.Start()) return Fail("telephonyd did not start");
  return StartService() && SetUpClient();
}

void CallRoad::UseHost() { setenv("ZENTAVRIX_ROOT", m_host.path().c_str(), 1); }
void CallRoad::UseClient() { setenv("ZENTAVRIX_ROOT", m_client.path().c_str(), 1); }

bool CallRoad::Fail(const std::string& why) {
  if (m_problem.empty()) m_problem = why;
  return false;
}

bool CallRoad::Run(const std::vector<std::string>& command, const std::string& pin) {
  ProgramOptions options;
  if (!pin.empty()) options.environment["QLINE_PIN"] = pin;
  const std::vector<std::string> args(command.begin() + 1, command.end());
  const ProgramResult result = RunProgram(BuiltProgram(command.front()), args, options);
  if (result.exitCode == 0) return true;
  std::string line;
  for (const std::string& word : command) line += word + " ";
  return Fail(line + "failed: " + result.err);
}

bool CallRoad::SetUpHost(const std::vector<std::string>& phoneArgs) {
  UseHost();
  std::vector<std::string> args = {"--pin", kPin};
  args.insert(args.end(), phoneArgs.begin(), phoneArgs.end());
  if (!m_phone.Start(args)) return Fail("the phone simulator did not start");
  // A location without number rewriting, so only the service's rules change the number.
  if (!Run({"tapictl", "providers", "add", "quorvanta.tsp"}) ||
      !Run({"tapictl", "location", "set", "--country", "1", "--city", "212"}) ||
      !Run({"qline", "add", "--name", "Road phone", "--wifi", "127.0.0.1", "--port", std::to_string(m_phone.port()),
            "--cloud-fallback", "off"}) ||
      !Run({"qline", "pin", "0"}, kPin)) {
    return false;
  }
  // The service's own lines stay, its function path goes: less to read.
  platform::RegistryStore registry;
  if (registry.CreateKeyPath(kServiceTraceKey) != platform::kErrorSuccess ||
      registry.SetDword(kServiceTraceKey, "DebugLevel_FUNCTIONPATH", 0) != platform::kErrorSuccess) {
    return Fail("the service's trace switches could not be set");
  }
  m_port = FreeLoopbackPort();
  CServerConfigurationStore store;
  {
    auto lock = store.lock();
    CServerConfiguration& configuration = store.configuration();
    configuration.SocketBindingAddress.set("127.0.0.1");
    configuration.SocketBindingPort.set(std::to_string(m_port));
    CAddressSettings& line = configuration.registerAddress(kHostLine);
    line.AddressName.set(kHostLine);
    CTranslationRuleSet& rules = line.TranslationRuleSet;
    rules.InternalNumberLength.set(3);
    rules.DialAccessCode.set(kDialAccessCode);
    CTranslationRule& caller = *rules.TranslationRules.newElement();
    caller.Incoming.set(true);
    caller.Dialling.set(true);
    caller.External.set(true);
    caller.AffectCallerID.set(true);
    caller.StartAddString.set("9");
  }
  if (m_port == 0 || !store.SaveConfiguration()) return Fail("the service's configuration could not be written");
  return true;
}

bool CallRoad::StartService() {
  UseHost();
  m_service = std::make_unique<InteractiveProcess>();
  if (!m_service->Start(BuiltProgram("brackwen"), {"/application"})) return Fail("brackwen did not start");
  if (m_service->WaitForLine("Server Running on: 127.0.0.1:" + std::to_string(m_port), 10s).empty()) {
    return Fail("brackwen does not serve port " + std::to_string(m_port));
  }
  if (m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "REQUESTCALLSTATE"})", 10s).empty()) {
    return Fail("the host line did not reach the phone");
  }
  return true;
}

void CallRoad::StopService() {
  if (!m_service) return;
  m_service->Command("quit");
  m_service.reset();  // closes its input and waits for its end
}

bool CallRoad::SetUpClient() {
  UseClient();
  if (!Run({"tapictl", "providers", "add", "kestavon.tsp"})) return false;
  CClientConfiguration configuration;
  configuration.ServerAddress.set("127.0.0.1");
  configuration.ServerPort.set(std::to_string(m_port));
  configuration.SaveConfiguration();
  return true;
}

}  // namespace testsupport
