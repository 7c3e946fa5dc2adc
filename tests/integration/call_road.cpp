/*
 * Builds the two-root road step by step. SetUp runs SetUpHost, starts telephonyd if asked, then
 * StartService and SetUpClient, stopping at the first step that fails. Each step first sets
 * ZENTAVRIX_ROOT to the root it works in. Every failure goes through Fail, which keeps only the
 * first reason, so problem() names the step where the chain broke.
 */
#include "integration/call_road.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "integration/road_set_up.h"
#include "support/eventually.h"

namespace testsupport {

using namespace std::chrono_literals;

namespace {

constexpr const char* kPin = "4711";  // the line's and the phone's: messages are encrypted on the way

}  // namespace

// Binding port 0 lets the kernel choose a free port, which getsockname reads back before the
// socket is closed. Another process may take that port before brackwen binds it. Any failure
// returns 0.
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
  // The && stops at a failed service, so the client is then never set up.
  return StartService() && SetUpClient();
}

void CallRoad::UseHost() { setenv("ZENTAVRIX_ROOT", m_host.path().c_str(), 1); }
void CallRoad::UseClient() { setenv("ZENTAVRIX_ROOT", m_client.path().c_str(), 1); }

bool CallRoad::Fail(const std::string& why) {
  // A later failure never overwrites the first reason.
  if (m_problem.empty()) m_problem = why;
  return false;
}

bool CallRoad::SetUpHost(const std::vector<std::string>& phoneArgs) {
  UseHost();
  // The PIN goes to the phone here and to the line just below, so the two ends share it.
  std::vector<std::string> args = {"--pin", kPin};
  args.insert(args.end(), phoneArgs.begin(), phoneArgs.end());
  if (!m_phone.Start(args)) return Fail("the phone simulator did not start");
  // A location without number rewriting, so only the service's rules change the number.
  std::string problem;
  if (!SetUpWifiLine("Road phone", m_phone.port(), kPin, &problem)) return Fail(problem);
  m_port = FreeLoopbackPort();
  const bool written = WriteServiceConfiguration(m_port, kHostLine, [](CAddressSettings& line) {
    CTranslationRuleSet& rules = line.TranslationRuleSet;
    rules.InternalNumberLength.set(3);
    rules.DialAccessCode.set(kDialAccessCode);
    CTranslationRule& caller = *rules.TranslationRules.newElement();
    caller.Incoming.set(true);
    caller.Dialling.set(true);
    caller.External.set(true);
    caller.AffectCallerID.set(true);
    caller.StartAddString.set("9");
  }, &problem);
  // Fail always returns false, so a failed write still yields false, now with its reason recorded.
  return written || Fail(problem);
}

bool CallRoad::StartService() {
  UseHost();
  m_service = std::make_unique<InteractiveProcess>();
  if (!m_service->Start(BuiltProgram("brackwen"), {"/application", "--trace"})) return Fail("brackwen did not start");
  // Waiting for the banner with the chosen port shows that brackwen bound that port and not
  // another.
  if (m_service->WaitForLine("Server Running on: 127.0.0.1:" + std::to_string(m_port), 10s).empty()) {
    return Fail("brackwen does not serve port " + std::to_string(m_port));
  }
  // The phone seeing REQUESTCALLSTATE shows that the service opened the host line and reached the
  // phone through it.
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
  std::string problem;
  if (!SetUpAgentClient(m_port, &problem)) return Fail(problem);
  // Without TraceAgent this step succeeds at once; otherwise TraceAgentToFile must fill
  // m_agentTrace.
  return !m_traceAgent || TraceAgentToFile(&m_agentTrace, &problem) || Fail(problem);
}

bool CallRoad::WaitForAgentReconnected(std::chrono::milliseconds timeout) const {
  // Without TraceAgent before SetUp there is no trace file, so this always gives false.
  if (m_agentTrace.empty()) return false;
  return Eventually(
      [&] {
        std::ifstream file(m_agentTrace);
        std::stringstream text;
        text << file.rdbuf();
        const std::string trace = text.str();
        // Only an "established" after the last "lost" counts. In "established, lost", rfind finds
        // the loss and no later "established" follows, so it keeps waiting.
        const size_t lost = trace.rfind("Connection lost!");
        return lost != std::string::npos && trace.find("Connection established!", lost) != std::string::npos;
      },
      timeout);
}

}  // namespace testsupport
