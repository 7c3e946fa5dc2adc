// The agent's line against the service's real network layer with TLS on:
// the road of a call with an agent certificate, and the agent refusing a
// service it cannot verify rather than talking to it in the clear.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../service/network/test_site.h"
#include "agent/agent_structures.h"
#include "agent/provider_tapi_line.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "service/security/security_settings.h"
#include "service/network/network_layer.h"
#include "service/records/call_action_result_info.h"
#include "service/records/call_state_info.h"
#include "support/temp_root.h"
#include "support/trace_capture.h"
#include "tapi_recorder.h"

namespace {

using namespace std::chrono_literals;

// The service core as far as a call's road needs it: every call action is
// answered at once with its result and a connected call.
class AnsweringDispatcher : public INetworkMessageDispatcher {
 public:
  using Layer = CNetworkLayerImpl<INetworkMessageDispatcher>;

  void setLayer(Layer* layer) { m_layer = layer; }
  void OnActionRequest(CCallActionInfo* action) override {
    std::unique_ptr<CCallActionInfo> owned(action);
    if (owned->CallAction.get() != CCallAction::CALLACTION_MAKECALL) return;
    CCallActionResultInfo result;
    result.CallID.set(owned->CallID.get());
    result.RequestID.set(owned->RequestID.get());
    m_layer->BroadcastMessage(result);
    CCallStateInfo state;
    state.CallID.set(owned->CallID.get());
    state.LineCallState.set(LINECALLSTATE_CONNECTED);
    state.CalledID.set(owned->PhoneNumber.get());
    m_layer->BroadcastMessage(state);
  }
  void OnClientRequest(CClientRequestInfo* request) override { delete request; }
  void OnNewClientConnected() override { ++m_clients; }
  void OnUserStateInfo(CUserStateInfo* state) override { delete state; }

  int clients() const { return m_clients; }

 private:
  Layer* m_layer = nullptr;
  std::atomic<int> m_clients{0};
};

class AgentTlsTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_site.ok()) << m_site.problem();
    agenttest::ResetRecorder();
    auto lock = m_store.lock();
    m_store.configuration().SocketBindingAddress.set("127.0.0.1");
    m_store.configuration().SocketBindingPort.set("0");
  }
  void TearDown() override {
    if (m_request.joinable()) m_request.join();
    m_line.reset();
  }

  // Starts the service with the settings written now.
  void StartService() {
    m_dispatcher.setLayer(&m_layer);
    m_layer.setDispatcher(&m_dispatcher);
    ASSERT_TRUE(m_layer.StartServer());
  }

  LONG OpenLine() {
    m_line = std::make_unique<CProviderTapiLine>(nullptr, 0, 0, reinterpret_cast<HTAPILINE>(1));
    m_line->configuration().ServerPort.set(std::to_string(m_layer.GetLocalAddress().port));
    m_line->setEventProc(&agenttest::RecordEvent);
    m_line->setCompletitionProc(&agenttest::RecordCompletion);
    return m_line->LineOpen();
  }

  TestSite m_site{m_root.path()};
  CServerConfigurationStore m_store;
  AnsweringDispatcher m_dispatcher;
  AnsweringDispatcher::Layer m_layer{m_store};
  std::unique_ptr<CProviderTapiLine> m_line;
  std::thread m_request;
};

TEST_F(AgentTlsTest, ACallTravelsTheWholeRoadInsideTlsWithAnAgentCertificate) {
  testsupport::TraceCapture trace;
  ASSERT_TRUE(m_site.WriteSettings(true, "server", "agent"));
  StartService();
  ASSERT_EQ(OpenLine(), 0);
  EXPECT_TRUE(trace.Contains("Connection established! (TLS)"));

  m_request = std::thread([this] {
    HDRVCALL hdCall = nullptr;
    m_line->MakeCall(21, reinterpret_cast<HTAPICALL>(0x71), &hdCall, "0301234");
  });
  LONG result = 1;
  ASSERT_TRUE(agenttest::WaitForCompletion(21, &result));
  EXPECT_EQ(result, 0);
  ASSERT_TRUE(agenttest::WaitForEvents([](const std::vector<agenttest::Event>& events) {
    for (const auto& event : events) {
      if (event.message == LINE_CALLSTATE && event.p1 == LINECALLSTATE_CONNECTED) return true;
    }
    return false;
  }));
  EXPECT_TRUE(trace.Contains("Client certificate: agent (agent)"));
}

TEST_F(AgentTlsTest, TheAgentTalksToNoServiceItCannotVerify) {
  struct Case {
    const char* name;
    const char* serviceFiles;
    const char* agentFiles;
    const char* traced;
  };
  const Case cases[] = {
      {"the service's certificate names another host", "otherhost", "agent", "TLS: certificate verify failed"},
      {"the agent's own files are missing", "server", "", "TLS: cannot use the certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TraceCapture trace;
    ASSERT_TRUE(m_site.WriteSettings(true, c.serviceFiles, "agent"));
    StartService();
    // The agent's machine asks for TLS whatever the service does.
    ASSERT_TRUE(m_site.WriteSettings(true, c.serviceFiles, c.agentFiles));
    EXPECT_NE(OpenLine(), 0);
    EXPECT_TRUE(trace.Contains(c.traced));
    EXPECT_FALSE(trace.Contains("Connection established!"));
    m_line.reset();
    m_layer.StopServer();
  }
  // The service refused both before anything was said.
  EXPECT_EQ(m_dispatcher.clients(), 0);
}

}  // namespace

namespace {

// Why the connection to the service failed is told in words, in the trace
// and in the line's device status: one failed-open code hides them all.
TEST_F(AgentTlsTest, EachConnectFailureSaysWhy) {
  // Nothing listens (the service never started).
  ASSERT_TRUE(m_site.WriteSettings(false));
  const std::string port = "1";
  {
    testsupport::TraceCapture trace;
    m_line = std::make_unique<CProviderTapiLine>(nullptr, 0, 0, reinterpret_cast<HTAPILINE>(1));
    m_line->configuration().ServerPort.set(port);
    EXPECT_NE(m_line->LineOpen(), 0);
    EXPECT_TRUE(trace.Contains("cannot connect to the service at 127.0.0.1:1: connection refused (is the service "
                               "running and listening there?)"))
        << trace.Trace();
    EXPECT_NE(m_line->ConnectionProblem().find("connection refused"), std::string::npos);
    m_line.reset();
  }
  {
    testsupport::TraceCapture trace;
    m_line = std::make_unique<CProviderTapiLine>(nullptr, 0, 0, reinterpret_cast<HTAPILINE>(1));
    m_line->configuration().ServerAddress.set("no-such-host.invalid");
    m_line->configuration().ServerPort.set(port);
    EXPECT_NE(m_line->LineOpen(), 0);
    EXPECT_TRUE(trace.Contains("the host name no-such-host.invalid does not resolve")) << trace.Trace();
    m_line.reset();
  }
  // A certificate made out for another host.
  {
    testsupport::TraceCapture trace;
    ASSERT_TRUE(m_site.WriteSettings(true, "otherhost", "agent"));
    StartService();
    EXPECT_NE(OpenLine(), 0);
    EXPECT_TRUE(trace.Contains("is not made out for the name 127.0.0.1 (name mismatch)")) << trace.Trace();
    m_line.reset();
    m_layer.StopServer();
  }
}

// A service whose allow-list leaves this machine out closes the connection
// without a word; the line says what that means and keeps trying.
TEST_F(AgentTlsTest, AServiceThatClosesAtOnceIsReportedAsAnAllowListRefusal) {
  ASSERT_TRUE(m_site.WriteSettings(false));
  testsupport::TraceCapture trace;
  platform::RegistryStore registry;
  ASSERT_EQ(registry.SetString(CSecuritySettings::kSecurityKey, "AllowedClients", "127.0.0.2/32"),
            platform::kErrorSuccess);
  StartService();
  ASSERT_EQ(OpenLine(), 0);
  std::string problem;
  for (const auto deadline = std::chrono::steady_clock::now() + 10s;
       problem.empty() && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
    problem = m_line->ConnectionProblem();
  }
  EXPECT_NE(problem.find("closed the connection at once: this machine is not on its allow-list"), std::string::npos)
      << problem;
  // The applications are told to read the status again: that is how the
  // problem reaches a user whose desktop is not the telephony host's.
  const auto devspecific = [](const std::vector<DWORD>& states) {
    return std::count(states.begin(), states.end(), static_cast<DWORD>(LINEDEVSTATE_DEVSPECIFIC));
  };
  EXPECT_TRUE(agenttest::WaitForDeviceStates([&](const auto& states) { return devspecific(states) >= 1; }));
  std::vector<unsigned char> bytes(sizeof(LINEDEVSTATUS) + 512);
  auto* grown = reinterpret_cast<LINEDEVSTATUS*>(bytes.data());
  grown->dwTotalSize = static_cast<DWORD>(bytes.size());
  agent::FillLineDevStatus(m_line.get(), grown);
  ASSERT_NE(grown->dwDevSpecificSize, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + grown->dwDevSpecificOffset)), problem);
  // Each reconnect is refused the same way: told once, not once a second.
  const auto losses = [&trace] {
    const std::string text = trace.Trace();
    std::size_t count = 0;
    for (auto at = text.find("Connection lost!"); at != std::string::npos; at = text.find("Connection lost!", at + 1))
      ++count;
    return count;
  };
  const auto told = devspecific(agenttest::DeviceStates());
  const std::size_t lostBefore = losses();
  for (const auto deadline = std::chrono::steady_clock::now() + 10s;
       losses() < lostBefore + 2 && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
  }
  ASSERT_GE(losses(), lostBefore + 2);
  EXPECT_EQ(devspecific(agenttest::DeviceStates()), told);
  m_line->LineClose();
}

}  // namespace
