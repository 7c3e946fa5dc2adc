// Dials through kestavon.tsp that the service refuses or never answers, with
// the runtime in the application's process and in telephonyd: the call's
// handle stays the runtime's until the runtime drops it, late words of the
// service about the failed call change nothing, and the line carries on.
// The service is played here from the message format.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../telephony/runtime_fixture.h"
#include "platform/system_root.h"
#include "service_peer.h"

namespace {

namespace fs = std::filesystem;
using agenttest::Member;
using agenttest::ResultMessage;
using agenttest::StateMessage;

constexpr unsigned kRefusal = 0x80000048;  // what the service answers a dial it cannot place

class AgentFailedDialTest : public HostedTelephonyTest {
 protected:
  void SetUp() override {
    AddProvider("kestavon.tsp");  // writes the default client configuration
    const fs::path configuration =
        platform::CommonAppDataPath() / "Zentavrix" / "Quorvanta" / "ClientConfiguration.xml";
    fs::create_directories(configuration.parent_path());
    std::ofstream(configuration) << "<SerializableClass Type=\"CClientConfiguration\"><Member Name=\"ServerPort\">"
                                 << m_service.port() << "</Member></SerializableClass>\n";
    m_app = Initialize();
    ASSERT_EQ(lineOpenA(m_app, 0, &m_line, TAPI_CURRENT_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER,
                        LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
              0);
    ASSERT_TRUE(m_service.Accept());
  }
  void TearDown() override {
    if (m_dialler.joinable()) m_dialler.join();
  }

  struct Dial {
    LONG requestId = 0;
    HCALL call = 0;
    std::string callID;  // as the agent named the call to the service
    int serviceRequest = 0;
  };

  // Dials on a thread of its own (the agent holds the dial until the
  // service answers) while the service takes the MAKECALL message.
  void StartDial() {
    m_dial = Dial{};
    m_dialler = std::thread([this] { m_dial.requestId = lineMakeCallA(m_line, &m_dial.call, "0301234", 0, nullptr); });
    const std::string request = m_service.NextMessage();
    EXPECT_EQ(Member(request, "CallAction"), "CALLACTION_MAKECALL") << request;
    m_dial.callID = Member(request, "CallID").value_or("");
    m_dial.serviceRequest = std::stoi(Member(request, "RequestID").value_or("0"));
  }
  // The dial's LINE_REPLY result, once lineMakeCallA has returned.
  LONG Reply(unsigned timeoutMs, std::vector<LINEMESSAGE>* skipped = nullptr) {
    m_dialler.join();
    EXPECT_GT(m_dial.requestId, 0);
    return static_cast<LONG>(WaitFor(m_app, IsReply(m_dial.requestId), timeoutMs, skipped).dwParam2);
  }
  // A failed dial's handle is gone: the runtime dropped it (and the agent
  // its call), so it names no call any more.
  void ExpectHandleGone() {
    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof status;
    EXPECT_EQ(lineGetCallStatus(m_dial.call, &status), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(lineDeallocateCall(m_dial.call), LINEERR_INVALCALLHANDLE);
  }
  // A dial the service places, followed to its end; proves the line still works.
  void ExpectADialGoesThrough(std::vector<LINEMESSAGE>* skipped) {
    StartDial();
    ASSERT_TRUE(m_service.Send(ResultMessage(m_dial.serviceRequest, m_dial.callID, 0)));
    ASSERT_EQ(Reply(10000, skipped), 0);
    WaitFor(m_app, IsCallState(m_dial.call, LINECALLSTATE_DIALING), 10000, skipped);
    ASSERT_TRUE(m_service.Send(StateMessage(m_dial.callID, "LINECALLSTATE_IDLE")));
    WaitFor(m_app, IsCallState(m_dial.call, LINECALLSTATE_IDLE), 10000, skipped);
    EXPECT_EQ(lineDeallocateCall(m_dial.call), 0);
  }

  agenttest::ServicePeer m_service;
  HLINEAPP m_app = 0;
  HLINE m_line = 0;
  Dial m_dial;  // the latest dial; its first two fields are the dialler's until it ends
  std::thread m_dialler;
};

TEST_P(AgentFailedDialTest, RefusedDialsLeaveNoCallBehindAndLateStatesOfThemAreIgnored) {
  std::vector<std::string> refused;
  for (int i = 0; i < 3; ++i) {
    StartDial();
    ASSERT_TRUE(m_service.Send(ResultMessage(m_dial.serviceRequest, m_dial.callID, kRefusal)));
    EXPECT_EQ(Reply(10000), static_cast<LONG>(kRefusal));
    ExpectHandleGone();
    refused.push_back(m_dial.callID);
  }
  // The service then reports a refused call after all: nobody hears of it.
  for (const std::string& callID : refused) {
    ASSERT_TRUE(m_service.Send(StateMessage(callID, "LINECALLSTATE_CONNECTED")));
  }
  std::vector<LINEMESSAGE> skipped;
  ExpectADialGoesThrough(&skipped);
  for (const LINEMESSAGE& message : skipped) {
    EXPECT_NE(message.dwMessageID, static_cast<DWORD>(LINE_APPNEWCALL)) << "a refused call came back";
  }
}

TEST_P(AgentFailedDialTest, LongWaitADialTheServiceNeverAnswersFailsAndItsLateAnswerIsIgnored) {
  StartDial();
  // The agent gives up after its own wait.
  EXPECT_EQ(Reply(20000), LINEERR_OPERATIONFAILED);
  ExpectHandleGone();
  ASSERT_TRUE(m_service.Send(ResultMessage(m_dial.serviceRequest, m_dial.callID, 0) +
                             StateMessage(m_dial.callID, "LINECALLSTATE_DIALING")));
  std::vector<LINEMESSAGE> skipped;
  ExpectADialGoesThrough(&skipped);
  for (const LINEMESSAGE& message : skipped) {
    EXPECT_NE(message.dwMessageID, static_cast<DWORD>(LINE_APPNEWCALL)) << "the failed call came back";
    EXPECT_NE(message.dwMessageID, static_cast<DWORD>(LINE_REPLY)) << "a second reply";
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, AgentFailedDialTest, testing::Values(Host::Embedded, Host::Daemon), HostName);

}  // namespace
