/*
 * Sets up a line with the qline tool against a test phone that expects PIN 2468, passes the same
 * PIN on standard input, then opens the line and checks that a dial reaches the phone and that the
 * call becomes CONNECTED.
 */
#include <string>

#include <gtest/gtest.h>

#include "wifi_line_fixture.h"

namespace wifiline {
namespace {

TEST_F(WifiLineTest, LineSetUpWithQlineAndItsPinTalksToAPhoneWithTheSamePin) {
  ASSERT_TRUE(m_phone.Start({"--pin", "2468", "--contact", "Bert Beispiel"}));
  const auto qline = testsupport::BuiltProgram("qline");
  const auto added = testsupport::RunProgram(qline, {"add", "--name", kLineName, "--wifi", "127.0.0.1", "--port",
                                                     std::to_string(m_phone.port()), "--cloud-fallback", "off"});
  ASSERT_EQ(added.exitCode, 0) << testing::PrintToString(added);
  testsupport::ProgramOptions pinFromInput;
  pinFromInput.input = "2468\n";
  // Removing QLINE_PIN from the environment means qline cannot take the PIN from there and must
  // read it from input.
  pinFromInput.environment["QLINE_PIN"] = std::nullopt;
  const auto pinned = testsupport::RunProgram(qline, {"pin", "0"}, pinFromInput);
  ASSERT_EQ(pinned.exitCode, 0) << testing::PrintToString(pinned);

  OpenLine();
  // The phone reads the line's first message only when both use one PIN.
  ASSERT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "REQUESTCALLSTATE"})", 5s).empty());
  HCALL call = 0;
  const LONG request = lineMakeCallA(m_line, &call, "5550100", 0, nullptr);
  ASSERT_GT(request, 0);
  EXPECT_EQ(WaitForReply(request), 0);
  EXPECT_FALSE(m_phone.WaitForLine(R"("DESTINATIONADDRESS": "5550100")", 5s).empty());
  // And the line reads the phone's answers.
  EXPECT_TRUE(WaitForState(call, LINECALLSTATE_CONNECTED));
}

}  // namespace
}  // namespace wifiline
