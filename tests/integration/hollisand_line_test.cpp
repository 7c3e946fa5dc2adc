// The whole hands-free road: tapictl with the installed quorvanta.tsp, the
// real hollisand in another process, and the phone's audio gateway played in
// this test over a pseudo-terminal that hollisand takes instead of Bluetooth.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "audio_gateway_sim.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "qt_application.h"
#include "support/interactive_process.h"
#include "support/run_program.h"
#include "support/temp_root.h"

namespace {

using namespace std::chrono_literals;
using testsupport::BuiltProgram;
using testsupport::InteractiveProcess;

constexpr const char* kLineKey = "Software\\Zentavrix\\Quorvanta\\Provider_0";
constexpr const char* kBridgeKey = "Software\\Zentavrix\\Quorvanta\\BTHandsFreeProfile";

class HollisandLineTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    // Called before anything in this test uses PumpUntil through Wait.
    EnsureQtApplication();
    platform::RegistryStore store;
    Run({"providers", "add", "quorvanta.tsp"});
    Run({"location", "set", "--country", "49", "--city", "030"});
    ASSERT_EQ(store.CreateKeyPath(kLineKey), platform::kErrorSuccess);
    ASSERT_EQ(store.SetDword("Software\\Zentavrix\\Quorvanta", "NumLines", 1), platform::kErrorSuccess);
    store.SetString(kLineKey, "LineName", "Handsfree phone");
    store.SetString(kLineKey, "ConnectionMode", "BluetoothHFP");
    // The hands-free profile key with a device address and name for hollisand to use.
    ASSERT_EQ(store.CreateKeyPath(kBridgeKey), platform::kErrorSuccess);
    store.SetString(kBridgeKey, "ClientAddress", "00:00:00:00:00:01");
    store.SetString(kBridgeKey, "ClientDeviceName", "Testfon");

    int master = -1;
    int slave = -1;
    // The test keeps the master side for AudioGatewaySim; hollisand opens the slave by the name
    // set in HOLLISAND_TEST_GATEWAY.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave, &raw);
    // Raw mode turns off echo, line editing and newline translation, so AT text passes as written.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    m_phone = std::make_unique<AudioGatewaySim>(master);
    setenv("HOLLISAND_TEST_GATEWAY", ttyname(slave), 1);
    // Offscreen so hollisand needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    m_slave = slave;  // kept open so the pty stays while hollisand reopens it

    ASSERT_TRUE(m_dialer.Start(BuiltProgram("tapictl"), {"interactive"}));
    m_dialer.Command("open 0");
    // The line is open before hollisand starts and connects.
    ASSERT_TRUE(Wait(m_dialer, "ok open device=0"));
    ASSERT_TRUE(m_bridge.Start(BuiltProgram("hollisand"), {}));
    ASSERT_TRUE(Wait(m_bridge, "Bluetooth verbunden")) << "auto-connect at start-up";
  }

  void TearDown() override {
    // Closed only here, after each test, since the slave was kept open from SetUp.
    if (m_slave >= 0) ::close(m_slave);
  }

  void Run(const std::vector<std::string>& args) {
    const auto result = testsupport::RunProgram(BuiltProgram("tapictl"), args);
    ASSERT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  }

  // Waits for a line of `process` containing `part` while the phone keeps answering.
  static bool Wait(InteractiveProcess& process, const std::string& part) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Alternates 20 ms reads with 20 ms of PumpUntil; the always-false predicate lets each pump
    // take its full 20 ms, so the gateway keeps answering while the test waits, for at most 10 s.
    while (std::chrono::steady_clock::now() < deadline) {
      if (!process.WaitForLine(part, 20ms).empty()) return true;
      PumpUntil([] { return false; }, 20ms);
    }
    return false;
  }

  std::unique_ptr<AudioGatewaySim> m_phone;
  int m_slave = -1;
  InteractiveProcess m_dialer;
  InteractiveProcess m_bridge;
};

TEST_F(HollisandLineTest, DialledCallReachesThePhoneAndIsDroppedFromTheLine) {
  m_dialer.Command("dial 0 5550100");
  // ATD dials the AT command set; the number carries the city code 030 and the trailing semicolon
  // asks for a voice call.
  ASSERT_TRUE(m_phone->WaitForCommand("ATD0305550100;", 10s)) << testing::PrintToString(m_phone->commands());
  EXPECT_TRUE(Wait(m_dialer, "state=LINECALLSTATE_DIALING"));
  m_phone->RemoteAnswers();
  EXPECT_TRUE(Wait(m_dialer, "state=LINECALLSTATE_CONNECTED"));
  m_dialer.Command("drop");
  // A drop on the line must reach the phone as AT+CHUP, the hang-up command.
  EXPECT_TRUE(m_phone->WaitForCommand("AT+CHUP", 10s));
  EXPECT_TRUE(Wait(m_dialer, "state=LINECALLSTATE_IDLE"));
}

TEST_F(HollisandLineTest, IncomingCallRingsWithNumberAndNameIsAnsweredAndEndedByThePhone) {
  // This fixture writes no AddInPrefix, so +49301234 is expected as the national 0301234, unlike
  // the hands-free line test.
  m_phone->Ring("+49301234", "Anna Beispiel");
  EXPECT_TRUE(Wait(m_dialer, "state=LINECALLSTATE_OFFERING"));
  EXPECT_TRUE(Wait(m_dialer, "callerName=\"Anna Beispiel\""));
  m_dialer.Command("answer");
  ASSERT_TRUE(m_phone->WaitForCommand("ATA", 10s));
  EXPECT_TRUE(Wait(m_dialer, "state=LINECALLSTATE_CONNECTED"));
  m_phone->RemoteHangsUp();
  EXPECT_TRUE(Wait(m_dialer, "state=LINECALLSTATE_IDLE"));
  bool numberSeen = false;
  // Searches every line printed, since the number may be on an event before the ones Wait matched.
  for (const std::string& line : m_dialer.lines()) {
    if (line.find("caller=\"0301234\"") != std::string::npos) numberSeen = true;
  }
  EXPECT_TRUE(numberSeen) << "the caller's number, prepared by the line";
}

}  // namespace
