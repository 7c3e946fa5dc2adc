// One call along its whole road on this machine: tapictl on the client
// dials through kestavon.tsp, brackwen on the host carries the call to its
// Android line in quorvanta.tsp, and the phone simulator plays the phone.
// The host and the client live in two system roots.
#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/call_road.h"
#include "support/interactive_process.h"

namespace {

using namespace std::chrono_literals;
using testsupport::CallRoad;

class RoadOfOneCallTest : public ::testing::Test {
 protected:
  // Both roots, the phone, the service, and the client's dialer with the
  // agent's line open on the service.
  void SetUp() override {
    m_road.TraceAgent();
    ASSERT_TRUE(m_road.SetUp({"--contact", "Bert Beispiel"})) << m_road.problem();
    m_road.UseClient();
    ASSERT_TRUE(m_dialer.Start(testsupport::BuiltProgram("tapictl"), {"interactive"}));
    Expect("open 0", "ok open device=0");
    ASSERT_FALSE(m_road.service().WaitForLine("Client connected", 5s).empty());
  }

  // Types `command` into the dialer and waits for the output line holding
  // `answer`; the line, empty when it did not come.
  std::string Expect(const std::string& command, const std::string& answer, std::chrono::milliseconds wait = 10s) {
    m_dialer.Command(command);
    const std::string line = m_dialer.WaitForLine(answer, wait);
    EXPECT_FALSE(line.empty()) << "\"" << command << "\" did not give \"" << answer << "\"";
    return line;
  }

  // Dials `number` and waits until the client sees the call connected; the
  // dialer's handle of the call.
  std::string DialConnected(const std::string& number) {
    const std::string dialed = Expect("dial 0 " + number, "ok dial request=");
    std::smatch match;
    if (!std::regex_search(dialed, match, std::regex("request=(\\d+) call=(\\d+)"))) return {};
    m_request = match[1];
    Expect("wait connected 10", "ok wait LINECALLSTATE_CONNECTED");
    return match[2];
  }

  // The states the dialer printed for `call`, in order.
  std::vector<std::string> StatesOf(const std::string& call) const {
    std::vector<std::string> states;
    const std::regex event("event LINE_CALLSTATE call=" + call + " state=(\\w+)");
    for (const std::string& line : m_dialer.lines()) {
      std::smatch match;
      if (std::regex_search(line, match, event)) states.push_back(match[1]);
    }
    return states;
  }

  bool Printed(const std::string& text) const {
    for (const std::string& line : m_dialer.lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  CallRoad m_road;
  testsupport::InteractiveProcess m_dialer;  // the client's application, in the client root
  std::string m_request;                     // of the last dial
};

TEST_F(RoadOfOneCallTest, OutgoingCallReachesThePhoneWithTheHostRulesAndEndsFromEitherSide) {
  const std::string call = DialConnected("5550100");
  ASSERT_FALSE(call.empty());
  // The host line's rules put the access code in front of an external number.
  EXPECT_FALSE(m_road.phone().WaitForLine(R"("DESTINATIONADDRESS": "95550100")", 5s).empty());
  // The service's result completed the client's request.
  EXPECT_TRUE(Printed("event LINE_REPLY request=" + m_request + " result=0"));
  const std::vector<std::string> states = StatesOf(call);
  // The host's call may be known (and its state unknown) before it dials.
  const auto dialing = std::find(states.begin(), states.end(), "LINECALLSTATE_DIALING");
  EXPECT_NE(dialing, states.end()) << testing::PrintToString(states);
  EXPECT_EQ(std::find(states.begin(), dialing, "LINECALLSTATE_CONNECTED"), dialing);
  EXPECT_EQ(states.back(), "LINECALLSTATE_CONNECTED");

  // Hung up at the client: the phone is told, the call ends at the client.
  Expect("hangup", "ok hangup call=" + call);
  EXPECT_FALSE(m_road.phone().WaitForLine(R"("MESSAGETYPE": "DROPCALL")", 5s).empty());
  EXPECT_EQ(StatesOf(call).back(), "LINECALLSTATE_IDLE");

  // Hung up at the phone: the client sees the next call end.
  const std::string next = DialConnected("5550101");
  ASSERT_FALSE(next.empty());
  ASSERT_NE(next, call);
  m_road.phone().Command("hangup");
  Expect("wait idle 10", "ok wait LINECALLSTATE_IDLE");
}

TEST_F(RoadOfOneCallTest, IncomingCallRingsAtTheClientWithTheCallerTranslatedForDisplay) {
  m_road.phone().Command("ring 0301234 Anna Beispiel");
  Expect("wait offering 10", "ok wait LINECALLSTATE_OFFERING");
  // The host line's incoming rule puts a 9 in front of the caller.
  EXPECT_TRUE(Printed(R"(caller="90301234" callerName="Anna Beispiel")"));
  Expect("answer", "ok answer");
  Expect("wait connected 10", "ok wait LINECALLSTATE_CONNECTED");
  EXPECT_FALSE(m_road.phone().WaitForLine(R"("MESSAGETYPE": "ACCEPTCALL")", 5s).empty());
  m_road.phone().Command("hangup");
  Expect("wait idle 10", "ok wait LINECALLSTATE_IDLE");
}

TEST_F(RoadOfOneCallTest, AgentReconnectsToARestartedServiceAndTheNextCallWorks) {
  m_road.StopService();
  ASSERT_TRUE(m_road.StartService()) << m_road.problem();
  // The agent tries again every second, and takes calls once its own
  // connect has completed.
  ASSERT_FALSE(m_road.service().WaitForLine("Client connected", 20s).empty());
  ASSERT_TRUE(m_road.WaitForAgentReconnected(20s)) << "the agent did not connect again";
  const std::string call = DialConnected("5550100");
  ASSERT_FALSE(call.empty());
  EXPECT_FALSE(m_road.phone().WaitForLine(R"("DESTINATIONADDRESS": "95550100")", 5s).empty());
  Expect("hangup", "ok hangup call=" + call);
}

TEST_F(RoadOfOneCallTest, PhoneLostDuringACallEndsTheCallAtTheClient) {
  const std::string call = DialConnected("5550100");
  ASSERT_FALSE(call.empty());
  m_road.phone().Terminate();
  Expect("wait idle 10", "ok wait LINECALLSTATE_IDLE");
}

}  // namespace
