// An Android Bluetooth line end to end: the installed provider in this
// process's telephony runtime, its line 0 on a COM port, and the phone
// simulator in serial mode on a pseudo-terminal entered as that port.
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "wifi_line_fixture.h"

namespace wifiline {
namespace {

constexpr const char* kRequestCallStateIn = R"(<- {"MESSAGETYPE": "REQUESTCALLSTATE"})";

class BluetoothLineTest : public WifiLineTest {
 protected:
  // Line 0, a Bluetooth line on COM `port` with cloud fallback off.
  void ConfigureBluetoothLine(uint32_t port) {
    platform::RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath(kLineKey), platform::kErrorSuccess);
    ASSERT_EQ(store.SetDword(kProviderKey, "NumLines", 1), platform::kErrorSuccess);
    store.SetString(kLineKey, "LineName", kLineName);
    store.SetString(kLineKey, "ConnectionMode", "Bluetooth");
    store.SetDword(kLineKey, "BTSerialPort", port);
    store.SetDword(kLineKey, "CloudFallBack", 0);
  }

  // The simulator on a new pseudo-terminal entered as COM5, line 0 on COM5.
  void StartSerialPhone(std::vector<std::string> args = {}) {
    args.insert(args.end(), {"--com", "5"});
    ASSERT_TRUE(m_phone.StartSerial(std::move(args)));
    ConfigureBluetoothLine(5);
  }
};

TEST_F(BluetoothLineTest, DialsGoesConnectedAndEndsIdleAfterDrop) {
  StartSerialPhone();
  OpenLine();
  ASSERT_FALSE(m_phone.WaitForLine(kRequestCallStateIn, 5s).empty());

  HCALL call = 0;
  const LONG request = lineMakeCallA(m_line, &call, "5550100", 0, nullptr);
  ASSERT_GT(request, 0);
  EXPECT_EQ(WaitForReply(request), 0);
  EXPECT_TRUE(WaitForState(call, LINECALLSTATE_DIALING));
  EXPECT_TRUE(WaitForState(call, LINECALLSTATE_CONNECTED));
  EXPECT_EQ(CallText(call, &LINECALLINFO::dwCalledIDSize, &LINECALLINFO::dwCalledIDOffset), "5550100");

  const LONG drop = lineDrop(call, nullptr, 0);
  ASSERT_GT(drop, 0);
  EXPECT_EQ(WaitForReply(drop), 0);
  EXPECT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "DROPCALL"})", 5s).empty());
  EXPECT_TRUE(WaitForState(call, LINECALLSTATE_IDLE));
}

TEST_F(BluetoothLineTest, IncomingCallIsOfferedAnsweredAndEndsWhenThePhoneHangsUp) {
  StartSerialPhone();
  OpenLine();
  ASSERT_FALSE(m_phone.WaitForLine(kRequestCallStateIn, 5s).empty());

  m_phone.Command("ring 0301234 Anna Beispiel");
  const LINEMESSAGE announced =
      WaitFor([](const LINEMESSAGE& m) { return m.dwMessageID == LINE_APPNEWCALL; });
  const HCALL call = static_cast<HCALL>(announced.dwParam2);
  ASSERT_NE(call, 0u);
  EXPECT_TRUE(WaitForState(call, LINECALLSTATE_OFFERING));
  EXPECT_EQ(CallText(call, &LINECALLINFO::dwCallerIDNameSize, &LINECALLINFO::dwCallerIDNameOffset),
            "Anna Beispiel");

  const LONG answer = lineAnswer(call, nullptr, 0);
  ASSERT_GT(answer, 0);
  EXPECT_EQ(WaitForReply(answer), 0);
  EXPECT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "ACCEPTCALL"})", 5s).empty());
  EXPECT_TRUE(WaitForState(call, LINECALLSTATE_CONNECTED));
  m_phone.Command("hangup");
  EXPECT_TRUE(WaitForState(call, LINECALLSTATE_IDLE));
}

// The dial request's first write cannot get through; the link is reopened,
// and once the phone reads again the second attempt reaches it.
TEST_F(BluetoothLineTest, PhoneThatStopsReadingIsReconnectedAndCallsWorkOnceItReadsAgain) {
  StartSerialPhone();
  OpenLine();
  ASSERT_FALSE(m_phone.WaitForLine(kRequestCallStateIn, 5s).empty());
  m_phone.Command("deaf on");
  ASSERT_FALSE(m_phone.WaitForLine("ok deaf", 5s).empty());

  // The request returns once the provider has had the acknowledgement or
  // given up, so it runs beside the phone's recovery.
  HCALL call = 0;
  auto placing =
      std::async(std::launch::async, [&] { return lineMakeCallA(m_line, &call, "5550100", 0, nullptr); });
  std::this_thread::sleep_for(2500ms);  // the write's second and the observer's check
  m_phone.Command("deaf off");
  EXPECT_FALSE(m_phone.WaitForLine(kRequestCallStateIn, 5s).empty()) << "the link was not reopened";
  const LONG request = placing.get();
  ASSERT_GT(request, 0);
  EXPECT_EQ(WaitForReply(request, 10s), 0);
  EXPECT_TRUE(WaitForState(call, LINECALLSTATE_CONNECTED));
}

// Nothing set up by hand but the line: the device appears under an rfcomm
// name, qline sets the line's port by that path and lists it, and the
// provider finds it by the number it was given.
TEST_F(BluetoothLineTest, LineSetUpByDevicePathFindsThePortThroughTheDeviceMap) {
  ASSERT_TRUE(m_phone.StartSerial({}));
  const std::filesystem::path devices = m_root.path() / "dev";
  std::filesystem::create_directories(devices);
  std::filesystem::create_symlink(m_phone.device(), devices / "rfcomm0");

  const auto qline = testsupport::BuiltProgram("qline");
  const auto added = testsupport::RunProgram(
      qline,
      {"add", "--name", kLineName, "--bluetooth", (devices / "rfcomm0").string(), "--cloud-fallback", "off"});
  ASSERT_EQ(added.exitCode, 0) << testing::PrintToString(added);
  const auto listed = testsupport::RunProgram(qline, {"list"});
  EXPECT_NE(listed.out.find("COM1"), std::string::npos) << listed.out;
  const auto ports = testsupport::RunProgram(qline, {"ports"});
  ASSERT_EQ(ports.exitCode, 0) << testing::PrintToString(ports);
  EXPECT_NE(ports.out.find("COM1    " + (devices / "rfcomm0").string() + " yes"), std::string::npos)
      << ports.out;

  OpenLine();
  EXPECT_FALSE(m_phone.WaitForLine(kRequestCallStateIn, 10s).empty());
}

}  // namespace
}  // namespace wifiline
