// The road of a call when one of its processes dies: telephonyd, which
// holds the host's Android line for brackwen, killed and started again
// without touching brackwen; then brackwen killed and started again with
// the agent attached. A client written from the wire format alone counts
// the results it gets.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "integration/call_road.h"
#include "service/network/xml_wire_client.h"
#include "support/interactive_process.h"

namespace {

using namespace std::chrono_literals;
using testsupport::CallRoad;
using wiretest::OfType;
using wiretest::WireMessage;
using wiretest::WireRecord;
using wiretest::XmlWireClient;

class RoadHostRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service finds telephonyd by its socket, as it does when installed.
    ::unsetenv("ZENTAVRIX_TELEPHONY");
    m_road.HostProvidersInTelephonyd();
    m_road.TraceAgent();
    ASSERT_TRUE(m_road.SetUp()) << m_road.problem();
    ASSERT_TRUE(m_client.Connect(m_road.servicePort()));
  }

  void MakeCall(const std::string& callId, int requestId, const std::string& number) {
    ASSERT_TRUE(m_client.Send("CCallActionInfo", {{"CallID", callId},
                                                  {"RequestID", std::to_string(requestId)},
                                                  {"CallAction", "CALLACTION_MAKECALL"},
                                                  {"PhoneNumber", number},
                                                  {"GroupID", ""}}));
  }

  // Takes the client's messages until one satisfies `match`; every result
  // on the way is counted by its request id.
  std::optional<WireMessage> Await(const std::function<bool(const WireMessage&)>& match,
                                   std::chrono::milliseconds timeout = 20s) {
    return m_client.WaitFor(
        [&](const WireMessage& m) {
          if (m.type == "CCallActionResultInfo") ++m_results[m["RequestID"]];
          return match(m);
        },
        timeout);
  }

  // Everything the service sent before now has been counted.
  void Drain() {
    ASSERT_TRUE(m_client.Send(WireRecord("CKeepAliveRequestInfo", {})));
    ASSERT_TRUE(Await(OfType("CKeepAliveResponseInfo")));
  }

  static std::function<bool(const WireMessage&)> State(const std::string& callId, const std::string& state) {
    return [=](const WireMessage& m) {
      return m.type == "CCallStateInfo" && m["CallID"] == callId && m["LineCallState"] == state;
    };
  }

  // A make-call through the service that reaches the phone and connects;
  // its result must say success.
  void CallConnects(const std::string& callId, int requestId, const std::string& number) {
    MakeCall(callId, requestId, number);
    std::optional<WireMessage> result = Await(OfType("CCallActionResultInfo", "RequestID", std::to_string(requestId)));
    ASSERT_TRUE(result) << callId;
    EXPECT_EQ((*result)["Error"], "0") << callId;
    EXPECT_TRUE(Await(State(callId, "LINECALLSTATE_CONNECTED"))) << callId;
  }

  CallRoad m_road;
  XmlWireClient m_client;
  std::map<std::string, int> m_results;  // results received, by request id
};

TEST_F(RoadHostRestartTest, CallsGoThroughAgainAfterTelephonydAndThenTheServiceWereKilledAndRestarted) {
  CallConnects("before", 1, "5550100");

  // telephonyd dies under the connected call: the client hears it ended.
  testsupport::TelephonyDaemon& telephonyd = m_road.telephonyd();
  ASSERT_EQ(::kill(telephonyd.pid(), SIGKILL), 0);
  telephonyd.Stop();
  EXPECT_TRUE(Await(State("before", "LINECALLSTATE_IDLE")));
  // The phone itself still holds that call until its user hangs up.
  m_road.phone().Command("hangup");
  ASSERT_FALSE(m_road.phone().WaitForLine("ok hangup", 5s).empty());

  // Back again: the service opens its line through it by itself.
  m_road.UseHost();
  m_road.phone().Discard();
  ASSERT_TRUE(telephonyd.Start());
  ASSERT_FALSE(m_road.service().WaitForLine("TAPI-Layer restart done", 30s).empty());
  ASSERT_FALSE(m_road.phone().WaitForLine(R"(<- {"MESSAGETYPE": "REQUESTCALLSTATE"})", 20s).empty())
      << "the host line did not reach the phone again";
  CallConnects("after", 2, "5550101");
  m_road.phone().Command("hangup");
  EXPECT_TRUE(Await(State("after", "LINECALLSTATE_IDLE")));
  Drain();
  EXPECT_EQ(m_results, (std::map<std::string, int>{{"1", 1}, {"2", 1}}));

  // The agent attached, then the service killed and started again: the
  // agent connects again by itself and its next call goes through.
  m_road.UseClient();
  testsupport::InteractiveProcess dialer;
  ASSERT_TRUE(dialer.Start(testsupport::BuiltProgram("tapictl"), {"interactive"}));
  dialer.Command("open 0");
  ASSERT_FALSE(dialer.WaitForLine("ok open device=0", 10s).empty());
  ASSERT_FALSE(m_road.service().WaitForLine("Client connected", 10s).empty());
  m_road.phone().Discard();  // StartService waits for the phone's next request
  m_road.service().Kill();
  ASSERT_TRUE(m_road.StartService()) << m_road.problem();
  ASSERT_FALSE(m_road.service().WaitForLine("Client connected", 20s).empty()) << "the agent did not come back";
  ASSERT_TRUE(m_road.WaitForAgentReconnected(20s)) << "the agent's connect did not complete";
  m_road.UseClient();
  dialer.Command("dial 0 5550102");
  EXPECT_FALSE(dialer.WaitForLine("ok dial request=", 10s).empty());
  dialer.Command("wait connected 10");
  EXPECT_FALSE(dialer.WaitForLine("ok wait LINECALLSTATE_CONNECTED", 15s).empty());
}

}  // namespace
