// A hands-free line end to end: the installed quorvanta.tsp inside tapictl,
// and a stand-in bridge (zx_link_bridge, built from the bridge's link
// library) in another process playing the phone over the shared-memory link.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "support/interactive_process.h"
#include "support/run_program.h"
#include "support/temp_root.h"

namespace {

using namespace std::chrono_literals;
using testsupport::BuiltProgram;
using testsupport::InteractiveProcess;

constexpr const char* kLineKey = "Software\\Zentavrix\\Quorvanta\\Provider_0";

class HandsfreeLineTest : public testsupport::SystemRootTest {
 protected:
  // The provider installed, a location in Berlin (country 49, city 030) and
  // line 0 in BluetoothHFP mode with the incoming prefix 0.
  void SetUp() override {
    platform::RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix\\log\\Quorvanta"), platform::kErrorSuccess);
    for (const char* level :
         {"DebugLevel_ERROR", "DebugLevel_WARNING", "DebugLevel_INFO", "DebugLevel_FUNCTIONPATH"}) {
      // Each level is 1 only when HANDSFREE_LINE_TRACE is set, so the provider's trace stays off
      // by default.
      store.SetDword("Software\\Zentavrix\\log\\Quorvanta", level, getenv("HANDSFREE_LINE_TRACE") ? 1 : 0);
    }
    // Run makes the test fail unless tapictl exits 0.
    Run({"providers", "add", "quorvanta.tsp"});
    Run({"location", "set", "--country", "49", "--city", "030"});
    ASSERT_EQ(store.CreateKeyPath(kLineKey), platform::kErrorSuccess);
    ASSERT_EQ(store.SetDword("Software\\Zentavrix\\Quorvanta", "NumLines", 1), platform::kErrorSuccess);
    store.SetString(kLineKey, "LineName", "Handsfree phone");
    store.SetString(kLineKey, "ConnectionMode", "BluetoothHFP");
    store.SetString(kLineKey, "AddInPrefix", "0");
    store.SetString(kLineKey, "InCalledID", "0301111");
    // Started only after every setting is written; tests that end the dialer call StartDialer
    // again for a new one.
    StartDialer();
  }

  void StartDialer() {
    m_dialer = std::make_unique<InteractiveProcess>();
    // An ASSERT in a void helper only leaves the helper, but its fatal failure still marks the
    // test.
    ASSERT_TRUE(m_dialer->Start(BuiltProgram("tapictl"), {"interactive"}));
  }

  void Run(const std::vector<std::string>& args) {
    const auto result = testsupport::RunProgram(BuiltProgram("tapictl"), args);
    // PrintToString puts the whole result, including output, into the failure message.
    ASSERT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  }

  // Starts a bridge; its first line says whether it found an open line.
  std::string StartBridge(InteractiveProcess& bridge) {
    // A failed start gives an empty string, which matches neither expected first line.
    if (!bridge.Start(BuiltProgram("zx_link_bridge"), {})) return {};
    // The whole line comes back, so tests compare it with "started waiting" or "started attached".
    return bridge.WaitForLine("started", 10s);
  }

  void OpenLine() {
    m_dialer->Command("open 0");
    ASSERT_FALSE(m_dialer->WaitForLine("ok open device=0", 10s).empty());
  }

  // Waits for the dialer to print a line containing `part`.
  bool Dialer(const std::string& part) { return !m_dialer->WaitForLine(part, 5s).empty(); }

  // Has the bridge send one message and waits for the provider's acknowledgement.
  static bool BridgeSends(InteractiveProcess& bridge, const std::string& message) {
    bridge.Command("send " + message);
    // The acknowledgement names only the first word: "11 +49305550100" waits for "sent 11
    // acknowledged"; for "10" find gives npos and substr takes the whole text.
    const std::string action = message.substr(0, message.find(' '));
    return !bridge.WaitForLine("sent " + action + " acknowledged", 5s).empty();
  }

  // A pointer so that StartDialer can put a new dialer in place after the old one quit.
  std::unique_ptr<InteractiveProcess> m_dialer;
};

TEST_F(HandsfreeLineTest, BridgeWaitingForTheLineAttachesWhenItOpensAndCarriesAnOutgoingCall) {
  InteractiveProcess bridge;
  // Started before the line opens, so the bridge reports that it waits.
  ASSERT_EQ(StartBridge(bridge), "started waiting");
  OpenLine();
  ASSERT_FALSE(bridge.WaitForLine("attached", 5s).empty()) << "the line-opened event brings the bridge";

  m_dialer->Command("dial 0 5550100");
  // The dialled 5550100 is expected with the location's city code 030 in front.
  EXPECT_FALSE(bridge.WaitForLine("received 2 0305550100", 5s).empty()) << "the prepared number";
  EXPECT_TRUE(Dialer("event LINE_REPLY request="));
  EXPECT_TRUE(Dialer("state=LINECALLSTATE_DIALING"));
  ASSERT_TRUE(BridgeSends(bridge, "11 +49305550100"));
  // The bridge reports +49305550100 and the dialer is expected to show 0305550100, the national
  // form for country 49.
  EXPECT_TRUE(Dialer("called=\"0305550100\""));
  ASSERT_TRUE(BridgeSends(bridge, "9 +49305550100"));
  EXPECT_TRUE(Dialer("state=LINECALLSTATE_CONNECTED"));
  ASSERT_TRUE(BridgeSends(bridge, "10"));
  EXPECT_TRUE(Dialer("state=LINECALLSTATE_IDLE"));
  // Checks every line the dialer printed so far, not only the ones already matched.
  for (const std::string& line : m_dialer->lines()) {
    EXPECT_EQ(line.find("LINE_APPNEWCALL"), std::string::npos)
        << "the dialled call is the only one: " << line;
    if (line.find("LINE_REPLY") != std::string::npos) {
      EXPECT_NE(line.find("result=0"), std::string::npos) << line;
    }
  }
}

TEST_F(HandsfreeLineTest, IncomingCallWithCallerIdentificationIsAnsweredHeldUnheldAndDropped) {
  OpenLine();
  InteractiveProcess bridge;
  // The line is open before this bridge starts, so it attaches at once.
  ASSERT_EQ(StartBridge(bridge), "started attached") << "the line is open already";

  ASSERT_TRUE(BridgeSends(bridge, "8 +49301234"));
  EXPECT_TRUE(Dialer("event LINE_APPNEWCALL"));
  EXPECT_TRUE(Dialer("state=LINECALLSTATE_OFFERING"));
  // Expected with one 0 more than the national 0301234, matching the AddInPrefix of 0 written in
  // SetUp.
  EXPECT_TRUE(Dialer("caller=\"00301234\""));
  ASSERT_TRUE(BridgeSends(bridge, "12 +49305555"));
  ASSERT_TRUE(BridgeSends(bridge, "13 Anna Beispiel"));
  // Number and name come as two messages, and the dialer must show both on one line.
  EXPECT_TRUE(Dialer("caller=\"00305555\" callerName=\"Anna Beispiel\""));

  m_dialer->Command("answer");
  EXPECT_FALSE(bridge.WaitForLine("received 3", 5s).empty());
  ASSERT_TRUE(BridgeSends(bridge, "9 +49305555"));
  EXPECT_TRUE(Dialer("state=LINECALLSTATE_CONNECTED"));
  // In quick succession: each waits for the bridge to take the one before.
  m_dialer->Command("hold");
  m_dialer->Command("unhold");
  m_dialer->Command("drop");
  EXPECT_FALSE(bridge.WaitForLine("received 5", 5s).empty());
  EXPECT_FALSE(bridge.WaitForLine("received 6", 5s).empty());
  EXPECT_FALSE(bridge.WaitForLine("received 4", 5s).empty());
  EXPECT_TRUE(Dialer("state=LINECALLSTATE_IDLE"));
}

TEST_F(HandsfreeLineTest, EmptyAndOutOfRangeMessagesAreAcknowledgedAndIgnored) {
  OpenLine();
  InteractiveProcess bridge;
  ASSERT_EQ(StartBridge(bridge), "started attached");
  // A length beyond the buffer, read as it stands, would take the provider
  // (and with it the dialer) down.
  for (const char* raw :
       {"raw 0", "raw 0 <SerializableClass", "raw -1 xyz", "raw 65537 xyz", "raw 2147483647 xyz"}) {
    // Names the raw command in any failure inside this iteration.
    SCOPED_TRACE(raw);
    bridge.Command(raw);
    EXPECT_FALSE(bridge.WaitForLine("raw acknowledged", 5s).empty());
  }
  // After the malformed messages, a valid one must still reach the dialer.
  ASSERT_TRUE(BridgeSends(bridge, "8 0301234"));
  EXPECT_TRUE(Dialer("state=LINECALLSTATE_OFFERING"));
  // Counts every call-state event since the dialer started: exactly one means none of the raw
  // messages made or changed a call.
  int states = 0;
  for (const std::string& line : m_dialer->lines()) {
    if (line.find("event LINE_CALLSTATE") != std::string::npos) ++states;
  }
  EXPECT_EQ(states, 1) << "only the real message changed a call";
}

TEST_F(HandsfreeLineTest, WithoutABridgeMakeCallFailsAfterASecond) {
  OpenLine();
  // Taken before the dial, so the measured time covers the provider's wait for a bridge that never
  // replies.
  const auto start = std::chrono::steady_clock::now();
  m_dialer->Command("dial 0 5550100");
  EXPECT_TRUE(Dialer("result=LINEERR_OPERATIONFAILED"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s) << "the bridge had a second to answer";
}

TEST_F(HandsfreeLineTest, KilledBridgeLeavesACallThatDropEndsAndANewBridgeTakesOver) {
  OpenLine();
  InteractiveProcess bridge;
  ASSERT_EQ(StartBridge(bridge), "started attached");
  ASSERT_TRUE(BridgeSends(bridge, "8 0301234"));
  EXPECT_TRUE(Dialer("state=LINECALLSTATE_OFFERING"));
  // Killed while the call is offering, so the call outlives its bridge.
  bridge.Kill();

  m_dialer->Command("drop");
  EXPECT_TRUE(Dialer("state=LINECALLSTATE_IDLE")) << "dropped without a bridge";
  // The drop must report success even with no bridge to carry it.
  EXPECT_TRUE(Dialer("result=0"));

  // A new bridge attaches to the line that stayed open and must carry a new call.
  InteractiveProcess next;
  ASSERT_EQ(StartBridge(next), "started attached");
  m_dialer->Command("dial 0 5550100");
  EXPECT_FALSE(next.WaitForLine("received 2 0305550100", 5s).empty());
  EXPECT_TRUE(Dialer("state=LINECALLSTATE_DIALING"));
  ASSERT_TRUE(BridgeSends(next, "10"));
  EXPECT_TRUE(Dialer("state=LINECALLSTATE_IDLE"));
}

TEST_F(HandsfreeLineTest, BridgeStaysAttachedWhileTheLineClosesAndOpensAgain) {
  OpenLine();
  InteractiveProcess bridge;
  ASSERT_EQ(StartBridge(bridge), "started attached");
  m_dialer->Command("quit");
  // The awaited text is not expected to appear; this only gives the old dialer up to 10 s before a
  // new one starts.
  m_dialer->WaitForLine("the end of its output", 10s);

  StartDialer();
  OpenLine();
  // The bridge was never restarted; it must notice the new dialer opening the line.
  EXPECT_FALSE(bridge.WaitForLine("line opened", 5s).empty());
  ASSERT_TRUE(BridgeSends(bridge, "8 0301234")) << "the objects the bridge kept are the line's again";
  EXPECT_TRUE(Dialer("state=LINECALLSTATE_OFFERING"));
}

}  // namespace
