// Waits out the phone's two 5-second windows to acknowledge a dial request.
#include <gtest/gtest.h>

#include "wifi_line_fixture.h"

namespace wifiline {
namespace {

// "silent" makes the simulator never acknowledge `MAKECALL`. The provider sends it again after the
// first 5 s window and gives up after the second, so the reply is awaited for 15 s.
TEST_F(WifiLineTest, LongWaitUnacknowledgedMakeCallFailsWithoutCloudFallback) {
  StartPhone({"--makecall", "silent"});
  OpenLine();
  ASSERT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "REQUESTCALLSTATE"})", 5s).empty());
  HCALL call = 0;
  const LONG request = lineMakeCallA(m_line, &call, "5550100", 0, nullptr);
  ASSERT_GT(request, 0);
  EXPECT_EQ(WaitForReply(request, 15s), LINEERR_OPERATIONFAILED);
  std::string reason;
  // Only the dial failed: the link stays connected and in service, and the device-specific text
  // gives the reason.
  EXPECT_EQ(LineStatus(&reason), LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE);
  EXPECT_EQ(reason, "the phone did not answer within 10 s");
  EXPECT_FALSE(m_phone.WaitForLine(R"("MESSAGETYPE": "MAKECALL")", 2s).empty());
  EXPECT_FALSE(m_phone.WaitForLine(R"("MESSAGETYPE": "MAKECALL")", 2s).empty()) << "asked twice before giving up";
}

}  // namespace
}  // namespace wifiline
