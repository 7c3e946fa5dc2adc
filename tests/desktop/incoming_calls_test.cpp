// What an incoming call shows as it rings, is answered, rejected or missed.
#include <gtest/gtest.h>

#include "desktop/ring/incoming_calls.h"

namespace {

using desktopring::IncomingCalls;
using desktopring::NotificationStep;
using Kind = desktopring::NotificationStep::Kind;

// Offered gives a notification to show only when a call first rings. Shown records the identifier
// the notification server assigned, and later steps replace or withdraw that identifier.
TEST(IncomingCallsTest, ARingingCallShowsItsCallerWithAnswerAndReject) {
  IncomingCalls calls;
  const auto ringing = calls.Offered(7, "Desk phone");
  ASSERT_TRUE(ringing);
  EXPECT_EQ(ringing->notification.summary, "Call from an unknown caller");
  EXPECT_EQ(ringing->notification.body, "Incoming call on Desk phone");
  EXPECT_TRUE(ringing->notification.resident);
  ASSERT_EQ(ringing->notification.actions.size(), 2u);
  EXPECT_EQ(ringing->notification.actions[0].first, "answer");
  EXPECT_EQ(ringing->notification.actions[1].first, "reject");
  // Offering the same call a second time yields nothing.
  EXPECT_FALSE(calls.Offered(7, "Desk phone"));  // the offering state again shows nothing new
  calls.Shown(7, 41);

  // A caller's name and number update the shown notification through the replaces field; the same
  // caller a second time yields nothing.
  const auto named = calls.Caller(7, "0301234", "Ada");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->notification.summary, "Call from Ada (0301234)");
  EXPECT_EQ(named->notification.replaces, 41u);
  EXPECT_FALSE(calls.Caller(7, "0301234", "Ada"));
  // CallOf maps a notification identifier back to its call.
  EXPECT_EQ(calls.CallOf(41), 7u);
}

TEST(IncomingCallsTest, AnUnansweredCallBecomesMissedAndAnAnsweredOneIsWithdrawn) {
  IncomingCalls calls;
  calls.Offered(1, "Desk phone");
  calls.Caller(1, "0301234", "");
  calls.Shown(1, 5);
  // A call that ends unanswered becomes a missed-call notice, with no actions, replacing the
  // ringing one; the call is then forgotten.
  const auto missed = calls.Ended(1);
  ASSERT_TRUE(missed);
  EXPECT_EQ(missed->kind, Kind::kShow);
  EXPECT_EQ(missed->notification.summary, "Missed call from 0301234");
  EXPECT_EQ(missed->notification.replaces, 5u);
  EXPECT_TRUE(missed->notification.actions.empty());
  EXPECT_EQ(calls.size(), 0u);

  calls.Offered(2, "Desk phone");
  calls.Shown(2, 6);
  // Answering withdraws the shown notification, and its identifier no longer maps to a call.
  const auto answered = calls.Connected(2);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->kind, Kind::kWithdraw);
  EXPECT_EQ(answered->shown, 6u);
  EXPECT_FALSE(calls.CallOf(6));
  // An answered call produces nothing when it ends.
  EXPECT_FALSE(calls.Ended(2));  // answered calls are not missed

  calls.Offered(3, "Desk phone");
  calls.Shown(3, 7);
  // A rejected call is withdrawn only when it ends.
  calls.Rejected(3);
  const auto rejected = calls.Ended(3);
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->kind, Kind::kWithdraw);
  EXPECT_EQ(rejected->shown, 7u);
}

// After a server restart, every call still ringing is shown again, including one never shown; an
// answered call is not.
TEST(IncomingCallsTest, ANewServerShowsTheRingingCallsAgainAndLostLinesWithdrawEverything) {
  IncomingCalls calls;
  calls.Offered(1, "Desk phone");
  calls.Shown(1, 3);
  calls.Offered(2, "Desk phone");
  calls.Shown(2, 4);
  calls.Connected(2);
  calls.Offered(9, "Desk phone");  // never shown: the server was away

  const std::vector<NotificationStep> again = calls.ServerRestarted();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].call, 1u);
  // Old identifiers are dropped, so nothing is replaced.
  EXPECT_EQ(again[0].notification.replaces, 0u);  // the old server's identifiers mean nothing now
  EXPECT_EQ(again[1].call, 9u);
  calls.Shown(1, 1);

  // A notification the user dismissed is not withdrawn when the lines are lost; only call 9 is.
  calls.Closed(1);  // the user dismissed it
  calls.Shown(9, 2);
  const std::vector<NotificationStep> lost = calls.LinesLost();
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].shown, 2u);
  EXPECT_EQ(calls.size(), 0u);
}

}  // namespace
