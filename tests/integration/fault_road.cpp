/*
 * Sets up and drives a test setup of separate processes. SetUp writes the host root: a WiFi line
 * to the peer phone with function-path tracing off, and the service configuration on a free
 * loopback port. It then starts telephonyd, then brackwen, then writes the client root, and stops
 * at the first step that fails. Each failing step goes through Fail, which keeps only the first
 * reason. Once brackwen runs, a reader thread takes its output and counts "Client connected" lines
 * under m_mutex for WaitForClientsAfter. The Use... calls switch ZENTAVRIX_ROOT, so each step
 * picks its root first.
 */
#include "integration/fault_road.h"

#include <signal.h>

#include <cstdlib>

#include "integration/call_road.h"
#include "integration/road_set_up.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"

namespace testsupport {

using namespace std::chrono_literals;

namespace {

// The same value goes to the phone peer and to the line written in SetUpHost, so the two sides
// match.
constexpr const char* kPin = "4711";
// Generous: processes start slowly under the sanitizers on a busy machine.
constexpr auto kStartWait = 20s;

}  // namespace

FaultRoad::FaultRoad() : m_phone(kPin) {}

FaultRoad::~FaultRoad() {
  // The service first: it leaves telephonyd in order.
  KillService();
}

void FaultRoad::UseHost() { setenv("ZENTAVRIX_ROOT", m_host.path().c_str(), 1); }
void FaultRoad::UseClient() { setenv("ZENTAVRIX_ROOT", m_client.path().c_str(), 1); }

// Only the first reason is kept, so a later failure in a chain cannot hide its cause; returning
// false lets callers write return Fail(...).
bool FaultRoad::Fail(const std::string& why) {
  if (m_problem.empty()) m_problem = why;
  return false;
}

bool FaultRoad::SetUp() {
  // A peer with port 0 has nothing to connect to, so this is checked before any root is touched.
  if (m_phone.port() == 0) return Fail("the phone peer has no port");
  // Short-circuit order is needed: brackwen serves the line telephonyd holds, and the client needs
  // m_port, which SetUpHost picks.
  return SetUpHost() && StartTelephonyd() && StartService() && SetUpClient();
}

bool FaultRoad::SetUpHost() {
  UseHost();
  std::string problem;
  if (!SetUpWifiLine("Fault phone", m_phone.port(), kPin, &problem)) return Fail(problem);
  // The line's function path would fill telephonyd's output with every
  // message of a long run.
  constexpr const char* kLineTraceKey = "Software\\Zentavrix\\log\\Quorvanta";
  platform::RegistryStore registry;
  if (registry.CreateKeyPath(kLineTraceKey) != platform::kErrorSuccess ||
      registry.SetDword(kLineTraceKey, "DebugLevel_FUNCTIONPATH", 0) != platform::kErrorSuccess) {
    return Fail("the line's trace switches could not be set");
  }
  // The client set-up and the ready line awaited in StartService both use this port.
  m_port = FreeLoopbackPort();
  // The empty lambda leaves the address settings as written; a failed write becomes false with its
  // reason.
  return WriteServiceConfiguration(m_port, kHostLine, [](CAddressSettings&) {}, &problem) || Fail(problem);
}

bool FaultRoad::SetUpClient() {
  UseClient();
  std::string problem;
  return SetUpAgentClient(m_port, &problem) || Fail(problem);
}

bool FaultRoad::StartTelephonyd() {
  UseHost();
  if (!m_telephonyd.Start()) return Fail("telephonyd did not start");
  return true;
}

void FaultRoad::KillTelephonyd() {
  if (!m_telephonyd.Running()) return;
  // SIGKILL gives the daemon no chance to clean up, as in a crash.
  kill(m_telephonyd.pid(), SIGKILL);
  m_telephonyd.Stop();  // reaps it
}

bool FaultRoad::StartService() {
  UseHost();
  // Counted before the start, so the wait below accepts only a connection made after this start,
  // also on a restart.
  const int connections = m_phone.connections();
  m_service = std::make_unique<InteractiveProcess>();
  // The service must use telephonyd, never fall back to its own providers.
  setenv("ZENTAVRIX_TELEPHONY", "server", 1);
  const bool started = m_service->Start(BuiltProgram("brackwen"), {"/application", "--trace"});
  // Unset at once, so nothing the road starts later gets this variable.
  unsetenv("ZENTAVRIX_TELEPHONY");
  if (!started) return Fail("brackwen did not start");
  if (m_service->WaitForLine("Server Running on: 127.0.0.1:" + std::to_string(m_port), kStartWait).empty()) {
    return Fail("brackwen does not serve port " + std::to_string(m_port));
  }
  if (!m_phone.WaitForConnectionAfter(connections, kStartWait)) return Fail("the host line did not reach the phone");
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reset on each start, so the count belongs to this run of the service.
    m_clients = 0;
  }
  m_stopReading = false;
  // The 100 ms read lets the thread see m_stopReading soon after it is set.
  m_serviceReader = std::thread([this] {
    while (!m_stopReading) {
      const std::string line = m_service->WaitForLine("", 100ms);
      if (line.find("Client connected") != std::string::npos) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_clients;
        m_clientArrived.notify_all();
      }
    }
  });
  return true;
}

void FaultRoad::StopReadingService() {
  m_stopReading = true;
  if (m_serviceReader.joinable()) m_serviceReader.join();
}

bool FaultRoad::WaitForClientsAfter(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate covers a notify sent before the wait began; with count 2 it needs a third
  // connection.
  return m_clientArrived.wait_for(lock, timeout, [&] { return m_clients > count; });
}

int FaultRoad::clientsConnected() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_clients;
}

void FaultRoad::KillService() {
  // The reader uses m_service, so it is joined before the process is killed and the pointer reset.
  StopReadingService();
  if (m_service) m_service->Kill();
  m_service.reset();
}

}  // namespace testsupport
