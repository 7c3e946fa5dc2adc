#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/refusing_port.h"
#include "wifi_line_fixture.h"

namespace wifiline {
namespace {

// This is the simulator's log line for a `REQUESTCALLSTATE` it received, which the provider sends
// once its connection is up.
constexpr const char* kRequestCallStateIn = R"(<- {"MESSAGETYPE": "REQUESTCALLSTATE"})";

// Runs the same outgoing-call test once for each `LineAddress` given below.
class OutgoingCallTest : public WifiLineTest, public testing::WithParamInterface<LineAddress> {};

TEST_P(OutgoingCallTest, DialsGoesConnectedWhenThePhoneIsOffHookAndEndsIdleAfterDrop) {
  // `--contact` sets the name the phone reports for the far end; it comes back as the connected
  // name.
  StartPhone({"--contact", "Bert Beispiel"}, GetParam());
  OpenLine();
  ASSERT_FALSE(m_phone.WaitForLine(kRequestCallStateIn, 5s).empty());

  HCALL call = 0;
  const LONG request = lineMakeCallA(m_line, &call, "5550100", 0, nullptr);
  ASSERT_GT(request, 0);
  // A reply of 0 only accepts the request; the call's progress arrives afterwards as call-state
  // messages.
  EXPECT_EQ(WaitForReply(request), 0);
  EXPECT_TRUE(WaitForState(call, LINECALLSTATE_DIALING));
  EXPECT_TRUE(WaitForState(call, LINECALLSTATE_CONNECTED));
  // `WaitFor` keeps every message it passes over in `m_backlog`. An `IDLE` for this call found
  // there arrived between `DIALING` and `CONNECTED`.
  for (const LINEMESSAGE& m : m_backlog) {
    EXPECT_FALSE(m.dwMessageID == LINE_CALLSTATE && m.hDevice == call && m.dwParam1 == LINECALLSTATE_IDLE)
        << "the call went idle while it was being dialled";
  }
  // The called number comes back exactly as dialled.
  EXPECT_EQ(CallText(call, &LINECALLINFO::dwCalledIDSize, &LINECALLINFO::dwCalledIDOffset), "5550100");
  EXPECT_EQ(CallText(call, &LINECALLINFO::dwConnectedIDNameSize, &LINECALLINFO::dwConnectedIDNameOffset),
            "Bert Beispiel");
  LINECALLSTATUS status{};
  status.dwTotalSize = sizeof(status);
  ASSERT_EQ(lineGetCallStatus(call, &status), 0);
  EXPECT_EQ(status.dwCallState, LINECALLSTATE_CONNECTED);
  // While connected, dropping is the only feature the call offers.
  EXPECT_EQ(status.dwCallFeatures, LINECALLFEATURE_DROP);

  const LONG drop = lineDrop(call, nullptr, 0);
  ASSERT_GT(drop, 0);
  EXPECT_EQ(WaitForReply(drop), 0);
  // The drop reaches the phone as a `DROPCALL` message; the call goes idle after that.
  EXPECT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "DROPCALL"})", 5s).empty());
  EXPECT_TRUE(WaitForState(call, LINECALLSTATE_IDLE));
}

INSTANTIATE_TEST_SUITE_P(StaticAddressAndHostName, OutgoingCallTest,
                         testing::Values(LineAddress{"IPADDRESS", "", "127.0.0.1"},
                                         LineAddress{"HOSTNAME", "localhost", ""}),
                         [](const testing::TestParamInfo<LineAddress>& info) {
                           // The instantiation names become "IPADDRESS" and "HOSTNAME", taken from
                           // the connection mode.
                           return std::string(info.param.connectionMode);
                         });

TEST_F(WifiLineTest, IncomingCallIsOfferedWithCallerIdAndNameAnsweredAndEndsWhenThePhoneHangsUp) {
  StartPhone({});
  OpenLine();
  ASSERT_FALSE(m_phone.WaitForLine(kRequestCallStateIn, 5s).empty());

  // The ring command takes the caller's number first and the rest as the caller's name.
  m_phone.Command("ring 0301234 Anna Beispiel");
  const LINEMESSAGE announced = WaitFor([](const LINEMESSAGE& m) { return m.dwMessageID == LINE_APPNEWCALL; });
  // `LINE_APPNEWCALL` carries the new call's handle in `dwParam2` and the application's privilege
  // in `dwParam3`.
  const HCALL call = static_cast<HCALL>(announced.dwParam2);
  ASSERT_NE(call, 0u);
  EXPECT_EQ(announced.dwParam3, LINECALLPRIVILEGE_OWNER);
  EXPECT_TRUE(WaitForState(call, LINECALLSTATE_OFFERING));
  EXPECT_EQ(CallText(call, &LINECALLINFO::dwCallerIDSize, &LINECALLINFO::dwCallerIDOffset), "0301234");
  EXPECT_EQ(CallText(call, &LINECALLINFO::dwCallerIDNameSize, &LINECALLINFO::dwCallerIDNameOffset), "Anna Beispiel");

  const LONG answer = lineAnswer(call, nullptr, 0);
  ASSERT_GT(answer, 0);
  EXPECT_EQ(WaitForReply(answer), 0);
  EXPECT_TRUE(WaitForState(call, LINECALLSTATE_CONNECTED));
  // The far end hangs up from the phone's side, and the call goes idle without any request from
  // the application.
  m_phone.Command("hangup");
  EXPECT_TRUE(WaitForState(call, LINECALLSTATE_IDLE));
}

TEST_F(WifiLineTest, SecondMakeCallWhileOneIsDiallingIsRefusedAndLeavesTheFirstDialling) {
  // The phone waits for its user to confirm, so the first call stays dialling.
  StartPhone({"--makecall", "authorise"});
  OpenLine();
  ASSERT_FALSE(m_phone.WaitForLine(kRequestCallStateIn, 5s).empty());
  HCALL first = 0;
  const LONG firstRequest = lineMakeCallA(m_line, &first, "5550100", 0, nullptr);
  ASSERT_GT(firstRequest, 0);
  EXPECT_EQ(WaitForReply(firstRequest), 0);
  EXPECT_TRUE(WaitForState(first, LINECALLSTATE_DIALING));

  HCALL second = 0;
  const LONG secondRequest = lineMakeCallA(m_line, &second, "5550111", 0, nullptr);
  ASSERT_GT(secondRequest, 0);
  // The second dial is refused through its `LINE_REPLY`, not when `lineMakeCallA` returns, which
  // gave a positive request id.
  EXPECT_EQ(WaitForReply(secondRequest), LINEERR_CALLUNAVAIL);
  LINECALLSTATUS status{};
  status.dwTotalSize = sizeof(status);
  ASSERT_EQ(lineGetCallStatus(first, &status), 0);
  EXPECT_EQ(status.dwCallState, LINECALLSTATE_DIALING);
  // An empty result within 500 ms means the simulator never logged the second number.
  EXPECT_TRUE(m_phone.WaitForLine(R"("DESTINATIONADDRESS": "5550111")", 500ms).empty()) << "never sent to the phone";
}

// An application that lets go of a finished call only after dialling the
// next one: closing the first call must leave the second one alone.
TEST_F(WifiLineTest, DeallocatingAnEarlierCallLeavesTheNextCallAndItsEndAsTheyAre) {
  StartPhone({});
  OpenLine();
  ASSERT_FALSE(m_phone.WaitForLine(kRequestCallStateIn, 5s).empty());
  HCALL first = 0;
  const LONG firstRequest = lineMakeCallA(m_line, &first, "5550100", 0, nullptr);
  ASSERT_GT(firstRequest, 0);
  ASSERT_EQ(WaitForReply(firstRequest), 0);
  ASSERT_TRUE(WaitForState(first, LINECALLSTATE_CONNECTED));
  m_phone.Command("hangup");
  // The first call is idle before the second is dialled; the application has not yet deallocated
  // its handle.
  ASSERT_TRUE(WaitForState(first, LINECALLSTATE_IDLE));

  HCALL second = 0;
  const LONG secondRequest = lineMakeCallA(m_line, &second, "5550111", 0, nullptr);
  ASSERT_GT(secondRequest, 0);
  ASSERT_EQ(WaitForReply(secondRequest), 0);
  ASSERT_TRUE(WaitForState(second, LINECALLSTATE_CONNECTED));
  // A request on the finished call does not reach the phone's present call:
  // the provider refuses it at once.
  EXPECT_EQ(lineDrop(first, nullptr, 0), LINEERR_INVALCALLSTATE);
  // No `DROPCALL` appears within 500 ms, so nothing reached the phone.
  EXPECT_TRUE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "DROPCALL"})", 500ms).empty());
  // The finished handle is released while the second call is live; the checks below show the
  // second call is untouched.
  ASSERT_EQ(lineDeallocateCall(first), 0);

  LINECALLSTATUS status{};
  status.dwTotalSize = sizeof(status);
  ASSERT_EQ(lineGetCallStatus(second, &status), 0);
  EXPECT_EQ(status.dwCallState, LINECALLSTATE_CONNECTED);
  m_phone.Command("hangup");
  EXPECT_TRUE(WaitForState(second, LINECALLSTATE_IDLE));
  LINEMESSAGE message{};
  while (lineGetMessage(m_app, &message, 500) == 0) m_backlog.push_back(message);
  for (const LINEMESSAGE& m : m_backlog) {
    // Both calls were made by this application, so no `LINE_APPNEWCALL` should appear at any
    // point.
    EXPECT_NE(m.dwMessageID, LINE_APPNEWCALL) << "a call nobody asked for was announced";
  }
}

TEST_F(WifiLineTest, PhoneClosingTheConnectionMakesTheLineReconnectAndAskForTheCallStateAgain) {
  StartPhone({});
  OpenLine();
  ASSERT_FALSE(m_phone.WaitForLine(kRequestCallStateIn, 5s).empty());
  // The simulator closes the connection; the provider has to notice, reconnect and ask for the
  // call state again.
  m_phone.Command("drop");
  ASSERT_FALSE(m_phone.WaitForLine("disconnected", 5s).empty());
  EXPECT_FALSE(m_phone.WaitForLine("connected 127.0.0.1", 5s).empty());
  EXPECT_FALSE(m_phone.WaitForLine(kRequestCallStateIn, 5s).empty());

  // The new connection carries calls as before.
  m_phone.Command("ring 0301234");
  // Passing call 0 matches an offering on any call, since the new call's handle is not known here.
  EXPECT_TRUE(WaitForState(0, LINECALLSTATE_OFFERING));
}

TEST_F(WifiLineTest, PhoneWithAnotherPinCannotBeUnderstoodButTheLineStaysUp) {
  StartPhone({"--pin", "9999"});
  OpenLine();
  // The simulator logs that it cannot decrypt what the provider sent.
  EXPECT_FALSE(m_phone.WaitForLine("envelope that does not decrypt", 5s).empty());
  m_phone.Command("ring 0301234");
  ASSERT_FALSE(m_phone.WaitForLine("ok ring", 5s).empty());
  LINEMESSAGE message{};
  // A nonzero result means no message arrived within 1 s: the ring under the other PIN was not
  // understood.
  EXPECT_NE(lineGetMessage(m_app, &message, 1000), 0) << "an envelope under another PIN raised message "
                                                      << message.dwMessageID;
  // The user learns why: the link is up, its messages are not readable.
  const std::string refused =
      "the phone refused this line's PIN (the phone and the line do not read each other's messages): "
      "set the phone's PIN for the line with qline pin LINE";
  // `WaitForReason` polls the line status every 20 ms for up to 5 s and returns the last text
  // seen, so a mismatch shows what the line reported instead.
  EXPECT_EQ(WaitForReason(refused), refused);
  std::string reason;
  // The connection itself stays up and in service despite the unreadable messages.
  EXPECT_EQ(LineStatus(&reason), LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE);
  // The same connection still carries what the line can read.
  m_phone.Command("hangup");
  m_phone.Command("plain on");
  m_phone.Command("ring 0301234");
  EXPECT_TRUE(WaitForState(0, LINECALLSTATE_OFFERING));
  // No disconnect within 200 ms: the offering came over the same connection.
  EXPECT_TRUE(m_phone.WaitForLine("disconnected", 200ms).empty());
}

TEST_F(WifiLineTest, LineOpensAndClosesPromptlyWhileThePhoneIsUnreachable) {
  // A local port that refuses connections stands in for an unreachable phone.
  const testsupport::RefusingPort refusing;
  ConfigureLine({"IPADDRESS", "", "127.0.0.1"}, refusing.port());
  const auto opening = std::chrono::steady_clock::now();
  OpenLine();
  // A refused connect must be reported at once rather than after the 8 s connect limit.
  EXPECT_LT(std::chrono::steady_clock::now() - opening, 8s) << "a refused connect does not wait out the 8 s";
  std::string reason;
  // Only `INSERVICE` is set: the line is usable but not connected.
  EXPECT_EQ(LineStatus(&reason), LINEDEVSTATUSFLAGS_INSERVICE) << "not connected to a phone that refuses";
  EXPECT_EQ(reason, "connection refused");
  const auto closing = std::chrono::steady_clock::now();
  EXPECT_EQ(lineClose(m_line), 0);
  // Closing must not wait on the failed link either.
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 5s);
}

}  // namespace
}  // namespace wifiline
