// What the notifier tells about a line that cannot be used.
#include <gtest/gtest.h>

#include "desktop/ring/line_notices.h"

namespace {

using desktopring::LineNotices;
using Kind = desktopring::NotificationStep::Kind;

// One problem text is reused so that repeated reports are identical.
constexpr const char* kRefused = "the service at 10.0.0.5:2000 refused the connection";

// Problem returns a step only when what the screen shows must change: an empty text means no
// problem.
TEST(LineNoticesTest, AProblemIsToldOnceReplacedWhenItChangesAndWithdrawnWhenItClears) {
  LineNotices notices;
  EXPECT_FALSE(notices.Problem(0, "Kestavon", "")) << "nothing wrong, nothing to tell";
  const auto told = notices.Problem(0, "Kestavon", kRefused);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->line, 0u);
  EXPECT_EQ(told->step.kind, Kind::kShow);
  EXPECT_EQ(told->step.notification.summary, "Kestavon cannot be used");
  EXPECT_EQ(told->step.notification.body, kRefused);
  EXPECT_FALSE(told->step.notification.resident);
  notices.Shown(0, 12);
  // The same text again yields nothing, however often it is reported.
  EXPECT_FALSE(notices.Problem(0, "Kestavon", kRefused)) << "every reconnect reports it again: told once";

  const auto changed = notices.Problem(0, "Kestavon", "the host name nowhere.invalid does not resolve");
  ASSERT_TRUE(changed);
  // A different text replaces the notice already shown.
  EXPECT_EQ(changed->step.notification.replaces, 12u);
  notices.Shown(0, 13);

  // An empty text withdraws the notice last shown, here identifier 13.
  const auto cleared = notices.Problem(0, "Kestavon", "");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->step.kind, Kind::kWithdraw);
  EXPECT_EQ(cleared->step.shown, 13u);
  EXPECT_TRUE(notices.Problem(0, "Kestavon", kRefused)) << "it came back after it cleared";
}

TEST(LineNoticesTest, ADismissedNoticeIsNeitherWithdrawnNorToldAgainButANewServerGetsIt) {
  LineNotices notices;
  notices.Problem(0, "Kestavon", kRefused);
  notices.Shown(0, 3);
  notices.Problem(2, "Desk phone", "it does not open: the line is out of service or cannot be opened");
  notices.Shown(2, 4);
  notices.Closed(3);
  EXPECT_FALSE(notices.Problem(0, "Kestavon", kRefused));
  // A dismissed notice is neither repeated nor withdrawn.
  EXPECT_FALSE(notices.Problem(0, "Kestavon", "")) << "nothing left on the screen to withdraw";
  notices.Problem(0, "Kestavon", kRefused);

  const auto again = notices.ServerRestarted();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].line, 0u);
  EXPECT_EQ(again[1].line, 2u);
  EXPECT_EQ(again[1].step.notification.replaces, 0u) << "the new server knows no old identifier";
  notices.Shown(2, 9);

  const auto lost = notices.LinesLost();
  ASSERT_EQ(lost.size(), 1u) << "only what is on the screen is withdrawn";
  EXPECT_EQ(lost[0].step.kind, Kind::kWithdraw);
  EXPECT_EQ(lost[0].step.shown, 9u);
  EXPECT_TRUE(notices.Problem(0, "Kestavon", kRefused)) << "lines that come back are told afresh";
}

}  // namespace
