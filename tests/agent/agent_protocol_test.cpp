// The agent's line against a service peer that speaks the wire format:
// framing, call states turned into TAPI events, requests and their results,
// and the loss of the service.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent/agent_structures.h"
#include "agent/network_connection.h"
#include "agent/provider_tapi_line.h"
#include "service/records/message_limit.h"
#include "service_peer.h"
#include "support/temp_root.h"
#include "support/trace_capture.h"
#include "tapi_recorder.h"

namespace {

using namespace std::chrono_literals;
using agenttest::EventNames;
using agenttest::Member;
using agenttest::ResultMessage;
using agenttest::StateMessage;
using Names = std::vector<std::string>;

// What a first state of a call raises before its state event.
Names NewCallEvents(const std::string& state) {
  // A call's first state raises NEWCALL, six INFO events and the state: 8 events for OFFERING
  // ("STATE 2"). CONNECTED ("STATE 100") adds INFO 20000 for 9 events, which is why the tests wait
  // for counts of 8 and 9.
  Names names{"NEWCALL", "INFO 8000", "INFO 10000", "INFO 80000", "INFO 40000", "INFO 100", "INFO 200"};
  if (state == "STATE 100") names.push_back("INFO 20000");
  names.push_back(state);
  return names;
}

// Takes `a` by value, so the caller's list is not changed.
Names Concat(Names a, const Names& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class AgentLineTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    agenttest::ResetRecorder();
    // The line is constructed with null and zero arguments and a placeholder TAPI handle of 1.
    // Events come back through the recorder procedures set below.
    m_line = std::make_unique<CProviderTapiLine>(nullptr, 0, 0, reinterpret_cast<HTAPILINE>(1));
    // The port must be set before LineOpen, because opening the line connects to the service peer.
    m_line->configuration().ServerPort.set(m_service.port());
    m_line->setEventProc(&agenttest::RecordEvent);
    m_line->setCompletitionProc(&agenttest::RecordCompletion);
    ASSERT_EQ(m_line->LineOpen(), 0);
    ASSERT_TRUE(m_service.Accept());
  }
  void TearDown() override {
    // The request thread uses m_line, so it is joined before the line is destroyed.
    if (m_request.joinable()) m_request.join();
    m_line.reset();
  }

  // Waits until `count` events were raised.
  static bool EventCount(std::size_t count) {
    return agenttest::WaitForEvents([count](const auto& events) { return events.size() >= count; });
  }

  // A make call on a thread of its own, as TAPI's thread runs it; the
  // service's MAKECALL message.
  std::string StartMakeCall(DRV_REQUESTID requestID, const std::string& destination) {
    // Joins the previous make call first, so at most one request thread runs at a time.
    if (m_request.joinable()) m_request.join();
    m_request = std::thread([this, requestID, destination] {
      HDRVCALL hdCall = nullptr;
      // The TAPI call handle is 0x50 plus the request ID, so a test can check which handle the
      // events carry. Request 7, for example, gives 0x57.
      m_line->MakeCall(requestID, reinterpret_cast<HTAPICALL>(0x50 + requestID), &hdCall, destination);
      m_lastCall = reinterpret_cast<CProviderTapiCall*>(hdCall);
    });
    // Returns as soon as the service has the MAKECALL message. The thread may still be blocked in
    // MakeCall, waiting for its result.
    return m_service.NextMessage();
  }

  LONG Completion(DRV_REQUESTID requestID) {
    // Starts at 1 so that a completion that never arrives cannot pass as success.
    LONG result = 1;
    EXPECT_TRUE(agenttest::WaitForCompletion(requestID, &result)) << "request " << requestID;
    return result;
  }

  // Members are destroyed in reverse order, so the peer is destroyed after m_line.
  agenttest::ServicePeer m_service;  // outlives the line
  std::unique_ptr<CProviderTapiLine> m_line;
  std::thread m_request;
  CProviderTapiCall* m_lastCall = nullptr;
};

TEST_F(AgentLineTest, StatesInOneChunkAndASplitMessageAreHandledOnceEachInOrder) {
  ASSERT_TRUE(m_service.Send(StateMessage("A", "LINECALLSTATE_OFFERING", {{"CallerID", "0301234"}}) +
                             StateMessage("B", "LINECALLSTATE_OFFERING")));
  const std::string connected = StateMessage("A", "LINECALLSTATE_CONNECTED", {{"CallerID", "0301234"}});
  // Sends the CONNECTED message in three pieces: bytes 0 to 10, then up to five bytes before the
  // end, then the last five. A 100-byte message, for example, goes out as 10, 85 and 5 bytes.
  for (std::size_t at : {std::size_t{0}, std::size_t{10}, connected.size() - 5}) {
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(m_service.Send(connected.substr(at, at == 0 ? 10 : at == 10 ? connected.size() - 15 : 5)));
  }
  // 8 + 8 events for calls A and B, then 8 for A's CONNECTED without a second NEWCALL: 24 in all.
  const Names expected =
      Concat(Concat(NewCallEvents("STATE 2"), NewCallEvents("STATE 2")),
             {"INFO 8000", "INFO 10000", "INFO 80000", "INFO 40000", "INFO 100", "INFO 200", "INFO 20000", "STATE 100"});
  // Waits for at least 24 events. The pause afterwards lets any extra event arrive, so the exact
  // comparison also catches duplicates.
  ASSERT_TRUE(EventCount(expected.size()));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(EventNames(), expected);
  // Each call's events carry the handle TAPI gave at its LINE_NEWCALL.
  const auto events = agenttest::Events();
  // Index 1 is A's first event after its NEWCALL, and index 9 is B's, since 8 + 1 = 9. The last
  // event, A's CONNECTED, must carry A's handle.
  EXPECT_NE(events[1].htCall, nullptr);
  EXPECT_NE(events[9].htCall, nullptr);
  EXPECT_NE(events[9].htCall, events[1].htCall);
  EXPECT_EQ(events.back().htCall, events[1].htCall);
}

TEST_F(AgentLineTest, AnUnchangedOrAcceptedStateRaisesNothing) {
  const std::string offering = StateMessage("A", "LINECALLSTATE_OFFERING", {{"CallFeature_Answer", "true"}});
  ASSERT_TRUE(m_service.Send(offering));
  // The first OFFERING raises 8 events. The same OFFERING again and ACCEPTED add nothing, so B's
  // OFFERING brings the total to exactly 16.
  ASSERT_TRUE(EventCount(8));
  ASSERT_TRUE(m_service.Send(offering + StateMessage("A", "LINECALLSTATE_ACCEPTED") + StateMessage("B", "LINECALLSTATE_OFFERING")));
  ASSERT_TRUE(EventCount(16));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(EventNames(), Concat(NewCallEvents("STATE 2"), NewCallEvents("STATE 2")));
  // Any member that differs counts as a change.
  ASSERT_TRUE(m_service.Send(StateMessage("A", "LINECALLSTATE_OFFERING", {{"CallFeature_Answer", "false"}})));
  // A single changed member raises at least 7 more events, taking the total to 23.
  EXPECT_TRUE(EventCount(23));
}

TEST_F(AgentLineTest, StatesOfACallTheApplicationClosedAreIgnored) {
  ASSERT_TRUE(m_service.Send(StateMessage("A", "LINECALLSTATE_OFFERING")));
  ASSERT_TRUE(EventCount(8));
  // The NEWCALL event's p1 is the agent's call record, which is handed to CallCleanUp as TAPI
  // would.
  auto* call = reinterpret_cast<CProviderTapiCall*>(agenttest::Events().front().p1);
  m_line->CallCleanUp(call);
  EXPECT_EQ(m_line->CallCount(), 0u);
  // A's CONNECTED is dropped because A is closed. Only B's OFFERING raises events, taking the
  // total to 16, and B is the one call left.
  ASSERT_TRUE(m_service.Send(StateMessage("A", "LINECALLSTATE_CONNECTED") + StateMessage("B", "LINECALLSTATE_OFFERING")));
  ASSERT_TRUE(EventCount(16));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(EventNames(), Concat(NewCallEvents("STATE 2"), NewCallEvents("STATE 2")));
  EXPECT_EQ(m_line->CallCount(), 1u);
}

TEST_F(AgentLineTest, MakeCallSendsTheDialableNumberAndCompletesOnlyWithItsOwnResult) {
  struct Case {
    const char* destination;
    const char* sent;
  };
  // The third destination has nothing dialable in it, and the PhoneNumber member is then sent
  // empty.
  const Case cases[] = {{"+49 (30) 123-45", "+493012345"}, {"*31#0301234#", "*31#0301234#"}, {"call me", ""}};
  DRV_REQUESTID requestID = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    agenttest::ResetRecorder();
    const std::string request = StartMakeCall(requestID, c.destination);
    EXPECT_EQ(Member(request, "CallAction"), "CALLACTION_MAKECALL");
    EXPECT_EQ(Member(request, "RequestID"), std::to_string(requestID));
    EXPECT_EQ(Member(request, "PhoneNumber").value_or("?"), c.sent);
    const std::string callID = Member(request, "CallID").value_or("");
    // The agent names each call itself with a 36-character ID, which the results and states below
    // refer to.
    ASSERT_EQ(callID.size(), 36u);
    // Another request of ours, and another client's request with our number.
    ASSERT_TRUE(m_service.Send(ResultMessage(requestID + 1, callID, 0x80000048) +
                               ResultMessage(requestID, "other-client-call", 0x80000048)));
    // Neither our call under another request ID nor our request ID with another call completes the
    // request.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(agenttest::CompletionCount(requestID), 0);
    ASSERT_TRUE(m_service.Send(ResultMessage(requestID, callID, 0)));
    EXPECT_EQ(Completion(requestID), 0);
    // After the result, the agent asks for the call's state with RequestID 0.
    const std::string refresh = m_service.NextMessage();
    EXPECT_EQ(Member(refresh, "CallAction"), "CALLACTION_UPDATECALLSTATEINFO");
    EXPECT_EQ(Member(refresh, "RequestID"), "0");
    m_request.join();
    // The only event so far is DIALING ("STATE 10"), raised on the handle TAPI gave to MakeCall.
    EXPECT_EQ(EventNames(), Names{"STATE 10"});
    EXPECT_EQ(agenttest::Events().front().htCall, reinterpret_cast<HTAPICALL>(0x50 + requestID));
    // The service's states of the new call reach the same call.
    ASSERT_TRUE(m_service.Send(StateMessage(callID, "LINECALLSTATE_CONNECTED")));
    // STATE 10, then the 8 events CONNECTED raises apart from NEWCALL: 9 in all.
    ASSERT_TRUE(EventCount(9));
    EXPECT_EQ(EventNames().back(), "STATE 100");
    EXPECT_EQ(EventNames()[1], "INFO 8000");  // no second LINE_NEWCALL
    // Each case uses its own request ID: 7, 8 and then 9.
    ++requestID;
  }
}

TEST_F(AgentLineTest, ARefusedRequestCompletesWithTheServiceErrorAndOnlyAFailedDialLosesItsCall) {
  const std::string request = StartMakeCall(1, "123");
  const std::string callID = Member(request, "CallID").value_or("");
  // The result rejects the dial, and the request completes with the service's error code
  // unchanged.
  ASSERT_TRUE(m_service.Send(ResultMessage(1, callID, 0x80000048)));
  EXPECT_EQ(Completion(1), static_cast<LONG>(0x80000048));
  m_request.join();
  // TAPI still holds the call's handle and closes it after the failure:
  // the record stays readable until then, idle, deaf to the service.
  ASSERT_NE(m_lastCall, nullptr);
  EXPECT_EQ(m_line->CallCount(), 1u);
  // After the refusal the line reports no call present, although the record still exists.
  EXPECT_FALSE(m_line->isCallPresent());
  // A late state for the refused call must change nothing before TAPI cleans the call up.
  ASSERT_TRUE(m_service.Send(StateMessage(callID, "LINECALLSTATE_CONNECTED")));
  m_line->CallCleanUp(m_lastCall);
  EXPECT_EQ(m_line->CallCount(), 0u);

  ASSERT_TRUE(m_service.Send(StateMessage("IN", "LINECALLSTATE_OFFERING")));
  ASSERT_TRUE(EventCount(8));
  ASSERT_EQ(EventNames(), NewCallEvents("STATE 2"));
  auto* call = reinterpret_cast<CProviderTapiCall*>(agenttest::Events().front().p1);
  // Answers on a separate thread, since LineAnswer waits for the service's result. Request 2
  // completes with the service's error.
  std::thread answer([&] { m_line->connection()->LineAnswer(call, 2); });
  const std::string answerRequest = m_service.NextMessage();
  EXPECT_EQ(Member(answerRequest, "CallAction"), "CALLACTION_ANSWER");
  EXPECT_EQ(Member(answerRequest, "CallID"), "IN");
  ASSERT_TRUE(m_service.Send(ResultMessage(2, "IN", 0x80000048)));
  EXPECT_EQ(Completion(2), static_cast<LONG>(0x80000048));
  answer.join();
  // A refused answer keeps the incoming call, unlike the refused dial above.
  EXPECT_EQ(m_line->CallCount(), 1u);
}

TEST_F(AgentLineTest, ADialWithoutAnAnswerGivesUpAfterFiveSecondsAndIsCompletedOnce) {
  const std::string request = StartMakeCall(3, "123");
  ASSERT_FALSE(request.empty());
  // MakeCall returns by itself once its wait for the service runs out, so this join does not hang.
  m_request.join();  // gives up by itself
  EXPECT_EQ(Completion(3), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(agenttest::CompletionCount(3), 1);
  // The timed-out call stays counted until TAPI closes it with CallCleanUp.
  EXPECT_EQ(m_line->CallCount(), 1u);  // until TAPI closes it
  // A result and a state that come too late complete and raise nothing.
  const std::string callID = Member(request, "CallID").value_or("");
  // A late success and a DIALING state are sent for the timed-out call. B's OFFERING after them
  // shows the line has handled both, with no second completion and no events for the old call.
  ASSERT_TRUE(m_service.Send(ResultMessage(3, callID, 0) + StateMessage(callID, "LINECALLSTATE_DIALING")));
  ASSERT_TRUE(m_service.Send(StateMessage("B", "LINECALLSTATE_OFFERING")));
  ASSERT_TRUE(EventCount(8));
  EXPECT_EQ(EventNames(), NewCallEvents("STATE 2"));
  EXPECT_EQ(agenttest::CompletionCount(3), 1);
  m_line->CallCleanUp(m_lastCall);
  // One call remains after the cleanup: B's.
  EXPECT_EQ(m_line->CallCount(), 1u);
}

TEST_F(AgentLineTest, ClosedCallsAreRememberedOnlyUpToABoundAndNothingGrowsWithTheCallsHandled) {
  // 40 more closed calls than the line remembers, so the oldest 40 are forgotten.
  const std::size_t calls = CProviderTapiLine::kClosedCallMemory + 40;
  for (std::size_t i = 0; i < calls; ++i) {
    agenttest::ResetRecorder();
    const std::string callID = "C" + std::to_string(i);
    ASSERT_TRUE(m_service.Send(StateMessage(callID, "LINECALLSTATE_OFFERING") +
                               StateMessage(callID, "LINECALLSTATE_IDLE")));
    // An OFFERING raises 8 events and the IDLE after it raises 7, for 15 in all.
    ASSERT_TRUE(EventCount(15));
    m_line->CallCleanUp(reinterpret_cast<CProviderTapiCall*>(agenttest::Events().front().p1));
    ASSERT_EQ(m_line->CallCount(), 0u);
  }
  // The latest closed calls stay closed; the oldest ones are forgotten, so
  // a state of one of them counts as a new call.
  agenttest::ResetRecorder();
  // Call number calls - kClosedCallMemory, which is C40, is the oldest of the last
  // kClosedCallMemory closed calls and is still remembered. C0 has been forgotten.
  const std::string recent = "C" + std::to_string(calls - CProviderTapiLine::kClosedCallMemory);
  ASSERT_TRUE(m_service.Send(StateMessage(recent, "LINECALLSTATE_CONNECTED") +
                             StateMessage("C0", "LINECALLSTATE_CONNECTED")));
  // Only C0 raises events: a new call's 9 events for CONNECTED. C40's state is ignored.
  ASSERT_TRUE(EventCount(9));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(EventNames(), NewCallEvents("STATE 100"));
  EXPECT_EQ(m_line->CallCount(), 1u);
  EXPECT_TRUE(m_line->CallExists("C0"));
}

TEST_F(AgentLineTest, ARequestAfterTheLineClosedFailsAtOnceAndKeepsItsCall) {
  m_line->LineClose();
  HDRVCALL hdCall = nullptr;
  // Called on the test thread, because on a closed line MakeCall completes at once.
  m_line->MakeCall(4, reinterpret_cast<HTAPICALL>(0x54), &hdCall, "123");
  EXPECT_EQ(Completion(4), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(m_line->CallCount(), 1u);
  // Nothing reaches the service within 200 ms.
  EXPECT_TRUE(m_service.NextMessage(200ms).empty());
}

TEST_F(AgentLineTest, LosingTheServiceReportsTheConnectedCallIdleBeforeReconnecting) {
  ASSERT_TRUE(m_service.Send(StateMessage("A", "LINECALLSTATE_CONNECTED")));
  ASSERT_TRUE(EventCount(9));
  // Only the first 60 bytes of IDLE are sent, so the message is left unfinished when the
  // connection is reset.
  ASSERT_TRUE(m_service.Send(StateMessage("A", "LINECALLSTATE_IDLE").substr(0, 60)));
  std::this_thread::sleep_for(50ms);
  m_service.Drop(/*reset=*/true);
  ASSERT_TRUE(m_service.Accept());
  // Reported before the connection that was just accepted was attempted.
  EXPECT_EQ(EventNames().size(), 10u);
  EXPECT_EQ(EventNames().back(), "STATE 1");
  // The new connection carries the line on; a half message left by the old
  // one does not spoil it.
  ASSERT_TRUE(m_service.Send(StateMessage("B", "LINECALLSTATE_OFFERING")));
  // B's new call adds 8 events, for 18 in all.
  ASSERT_TRUE(EventCount(18));
  EXPECT_EQ(EventNames().back(), "STATE 2");
}

// The line's status follows the service: out of service and disconnected
// while it cannot be reached, back in service once it is, each change told
// to the application as it happens.
TEST_F(AgentLineTest, TheLineIsOutOfServiceWhileTheServiceCannotBeReached) {
  // Reads the status flags as the line's structure filler would report them at this moment.
  auto flags = [this] {
    LINEDEVSTATUS status{};
    status.dwTotalSize = sizeof(status);
    agent::FillLineDevStatus(m_line.get(), &status);
    return status.dwDevStatusFlags;
  };
  constexpr DWORD kLost = LINEDEVSTATE_DISCONNECTED | LINEDEVSTATE_OUTOFSERVICE;
  constexpr DWORD kBack = LINEDEVSTATE_CONNECTED | LINEDEVSTATE_INSERVICE;
  EXPECT_EQ(flags(), LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE);
  EXPECT_TRUE(agenttest::DeviceStates().empty()) << "opening the line changes nothing";
  // A drop before the service said a word also sets a connection problem,
  // announced as LINEDEVSTATE_DEVSPECIFIC; only the service states count here.
  const auto serviceStates = [](std::size_t count) {
    return agenttest::WaitForDeviceStates([count](const std::vector<DWORD>& states) {
      return static_cast<std::size_t>(std::count_if(states.begin(), states.end(), [](DWORD state) {
               return state != LINEDEVSTATE_DEVSPECIFIC;
             })) >= count;
    });
  };

  // A drop that the line recovers from by reconnecting is seen as a loss followed by a return.
  m_service.Drop();
  ASSERT_TRUE(m_service.Accept());
  ASSERT_TRUE(serviceStates(2));
  EXPECT_EQ(agenttest::ServiceStates(), (std::vector<DWORD>{kLost, kBack}));
  EXPECT_EQ(flags(), LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE);

  // With the peer no longer listening, the reconnect fails and the line stays lost.
  m_service.StopListening();
  m_service.Drop();
  ASSERT_TRUE(serviceStates(3));
  EXPECT_EQ(agenttest::ServiceStates().back(), kLost);
  EXPECT_EQ(flags(), 0u) << "neither in service nor connected while the service is away";
}

// The protocol names no version: what shows another program or another
// version on the port is that its first bytes are no message of the service.
TEST_F(AgentLineTest, APeerThatDoesNotSpeakTheProtocolIsNamedAsSuch) {
  struct Case {
    std::string sent;
    const char* problem;  // part of the line's problem; empty: none
  };
  // The SSH banner is reported with its start quoted and cut off. The third case shows that a
  // stray newline before a valid message is no problem. The last case is one byte longer than the
  // longest message, with no message end.
  const Case cases[] = {
      {"SSH-2.0-OpenSSH_9.2p1\r\n", "does not speak the line-sharing protocol (it sent \"SSH-2.0-OpenSSH_9.2p1..\")"},
      {std::string("\x15\x03\x03\x00\x02\x02\x32", 7), "(it sent a TLS record): the service uses TLS"},
      {"\n" + StateMessage("A", "LINECALLSTATE_OFFERING"), ""},
      {std::string(kMaxMessageBytes + 1, '<'), "(it sent more than the longest message without a message end)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.substr(0, 20));
    ASSERT_TRUE(m_service.Send(c.sent));
    std::string problem = "unset";
    for (const auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(10ms)) {
      problem = m_line->ConnectionProblem();
      // Polls every 10 ms for up to 10 s. An empty expected problem means the loop stops once the
      // line reports none.
      if (*c.problem == '\0' ? problem.empty() : problem.find(c.problem) != std::string::npos) break;
    }
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
    // Each case starts on a fresh connection, so one case's problem cannot carry over to the next.
    m_service.Drop();
    ASSERT_TRUE(m_service.Accept());
  }
}

TEST_F(AgentLineTest, ClosingTheLineEndsTheReconnectLoop) {
  testsupport::TraceCapture trace;
  m_service.StopListening();
  // Part of a message and then a drop, with the peer no longer listening, starts the reconnect
  // loop. Each attempt fails and is traced.
  m_service.Send(StateMessage("A", "LINECALLSTATE_CONNECTED").substr(0, 40));
  m_service.Drop();
  auto attempts = [&trace] {
    const std::string text = trace.Trace();
    std::size_t count = 0;
    // Counts every occurrence of the traced failure text. Each search starts one character after
    // the previous match.
    for (std::size_t at = text.find("Failed to start client connection"); at != std::string::npos;
         at = text.find("Failed to start client connection", at + 1)) {
      ++count;
    }
    return count;
  };
  // Waits up to 50 × 100 ms, or 5 s, for at least two failed attempts, so the loop is known to be
  // repeating.
  for (int i = 0; i < 50 && attempts() < 2; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_GE(attempts(), 2u);
  m_line->LineClose();
  m_line.reset();  // waits for the loop's thread
  const std::size_t atClose = attempts();
  // If the loop were still running, another attempt would appear within 1.5 s.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(attempts(), atClose);
}

TEST_F(AgentLineTest, CallStatusOffersWhatTheStateAndTheServiceAllow) {
  struct Case {
    const char* state;
    agenttest::Members flags;
    DWORD features;
  };
  // The same service flags yield different features depending on the state. With Drop and Hold
  // allowed, both CONNECTED and DIALING expect 0x880.
  const Case cases[] = {
      {"LINECALLSTATE_OFFERING", {{"CallFeature_Answer", "false"}, {"CallFeature_Drop", "true"}}, 0x81},
      {"LINECALLSTATE_OFFERING", {{"CallFeature_Answer", "true"}}, 0x5},
      {"LINECALLSTATE_CONNECTED", {{"CallFeature_Drop", "true"}, {"CallFeature_Hold", "true"}, {"CallFeature_Answer", "true"}}, 0x880},
      {"LINECALLSTATE_ONHOLD", {{"CallFeature_Unhold", "true"}, {"CallFeature_Hold", "true"}}, 0x8000000},
      {"LINECALLSTATE_DIALING", {{"CallFeature_Drop", "true"}, {"CallFeature_Hold", "true"}}, 0x880},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    agenttest::ResetRecorder();
    // The state name is used as the call ID, so each case makes its own call, which getTapiCall
    // finds below under that name.
    ASSERT_TRUE(m_service.Send(StateMessage(c.state, c.state, c.flags)));
    // ResetRecorder cleared the events, so the last event being LINE_CALLSTATE means this case's
    // state was handled.
    ASSERT_TRUE(agenttest::WaitForEvents([](const auto& events) {
      return !events.empty() && events.back().message == LINE_CALLSTATE;
    }));
    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof status;
    const std::shared_ptr<CProviderTapiCall> call = m_line->getTapiCall(std::string(c.state));
    agent::FillCallStatus(*m_line, *call, &status);
    EXPECT_EQ(status.dwCallFeatures, c.features);
    // The status reports the same call state that the last LINE_CALLSTATE event carried in p1.
    EXPECT_EQ(status.dwCallState, agenttest::Events().back().p1);
  }
}

}  // namespace
