// The hands-free AT engine against a phone's audio gateway played over a
// socket pair from the wire format.
#include <memory>
#include <string>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "audio_gateway_sim.h"
#include "bridge/bluetooth/at/hands_free_at_engine.h"
#include "bridge/bluetooth/bluetooth_errors.h"
#include "event_recorder.h"
#include "qt_application.h"

namespace {

using namespace std::chrono_literals;

// Fixture: SetUp gives each test a connected socket pair, the unit's end for the engine and the
// phone's end for the gateway simulator. Nothing talks until Start or Connect builds both sides.
class HandsFreeAtEngineTest : public ::testing::Test {
 protected:
  // Looped tests call SetUp again for each case, so every case gets a fresh pair and the stored
  // descriptors are replaced.
  void SetUp() override {
    EnsureQtApplication();
    int fds[2];
    // A connected stream pair: what one end writes the other reads, so engine and simulator
    // exchange AT lines as over a serial channel.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    m_unitFd = fds[0];
    m_phoneFd = fds[1];
  }

  // Starts the gateway with `features` and the engine; the connection result
  // is recorded as "connect N", the end of the stream as "closed".
  void Start(unsigned features = 0x1) {
    // `features` is the bitmask the simulator reports back to the engine's AT+BRSF; the cases
    // below use 0x1, 0x0 and 0x200.
    m_phone = std::make_unique<AudioGatewaySim>(m_phoneFd, features);
    m_engine = std::make_unique<HandsFreeAtEngine>(m_unitFd, &m_events);
    // Kept short so that tests where the phone stays silent time out in a fraction of a second per
    // command.
    m_engine->SetReplyTimeout(300ms);
    // Both callbacks write into the same recorder as the engine's own events, so "connect N" and
    // "disconnect 0" keep their order among them.
    m_engine->Start([this](int result) { m_events.OnConnect(result); },
                    [this] { m_events.OnDisconnect(0); });
  }

  void Connect() {
    Start();
    // The operator name answers AT+COPS?, the last step of set-up, so once it arrives no set-up
    // event can land among the lines a test checks.
    ASSERT_TRUE(m_events.WaitFor("connect 0"));
    ASSERT_TRUE(m_events.WaitFor("operator Zentanet"));
    m_events.Clear();
  }

  int m_unitFd = -1;
  int m_phoneFd = -1;
  EventRecorder m_events;
  std::unique_ptr<AudioGatewaySim> m_phone;
  std::unique_ptr<HandsFreeAtEngine> m_engine;
};

// Traces the set-up sequence: AT+BAC follows AT+BRSF only when the gateway reports 0x200, and
// AT+CHLD=? follows event reporting only when it reports 0x1; 0x0 gets neither.
TEST_F(HandsFreeAtEngineTest, ServiceLevelConnectionAsksForCallHoldAndCodecsOnlyWhenBothSidesSupportThem) {
  struct Case {
    unsigned gatewayFeatures;
    std::vector<std::string> codecs;    // after the features
    std::vector<std::string> commands;  // after event reporting
  };
  const std::vector<std::string> indicators = {"AT+CIND=?", "AT+CIND?", "AT+CMER=3,0,0,1"};
  const std::vector<std::string> tail = {"AT+CLIP=1", "AT+COPS=3,0", "AT+COPS?"};
  // Case 0x1 adds only AT+CHLD=?, case 0x0 adds nothing, case 0x200 adds only AT+BAC=1,2.
  for (const Case& c : {Case{0x1, {}, {"AT+CHLD=?"}}, Case{0x0, {}, {}}, Case{0x200, {"AT+BAC=1,2"}, {}}}) {
    SCOPED_TRACE(c.gatewayFeatures);
    // A new pair for each case; Start then replaces the previous simulator and engine through
    // their unique_ptrs.
    SetUp();
    m_events.Clear();
    Start(c.gatewayFeatures);
    ASSERT_TRUE(m_events.WaitFor("operator Zentanet"));
    // 150: three-way calling, caller identification, remote volume, codec negotiation.
    std::vector<std::string> expected = {"AT+BRSF=150"};
    // Expected order: BRSF, optional BAC, the three indicator commands, optional CHLD, then CLIP,
    // COPS format and COPS read.
    expected.insert(expected.end(), c.codecs.begin(), c.codecs.end());
    expected.insert(expected.end(), indicators.begin(), indicators.end());
    expected.insert(expected.end(), c.commands.begin(), c.commands.end());
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(m_phone->commands(), expected);
    // "battery 3" and "network available" come from the indicator values read during set-up,
    // before the operator is asked.
    EXPECT_EQ(m_events.lines(), (std::vector<std::string>{"connect 0", "battery 3", "network available",
                                                          "operator Zentanet"}));
    // The engine keeps the gateway's bitmask exactly as received.
    EXPECT_EQ(m_engine->GatewayFeatures(), c.gatewayFeatures);
  }
}

TEST_F(HandsFreeAtEngineTest, IncomingCallRingsWithNumberAndNameIsAnsweredAndHungUpByThePhone) {
  Connect();
  // The event line joins the number and the name after "clip" with spaces.
  m_phone->Ring("+49301234", "Anna Beispiel");
  ASSERT_TRUE(m_events.WaitFor("clip +49301234 Anna Beispiel"));
  // The same RING and +CLIP again, with unchanged values; the exact list below shows that neither
  // adds a line.
  m_phone->SendLine("RING");
  m_phone->SendLine("+CLIP: \"+49301234\",145,,,\"Anna Beispiel\"");
  // Answer returns 0 once the command is accepted; how the call goes shows up only as later
  // events.
  ASSERT_EQ(m_engine->Answer(), 0);
  ASSERT_TRUE(m_events.WaitFor("ongoing"));
  EXPECT_TRUE(m_phone->WaitForCommand("ATA", 1s));
  // The call ending on the phone's side brings the engine back to "standby".
  m_phone->RemoteHangsUp();
  ASSERT_TRUE(m_events.WaitFor("standby"));
  EXPECT_EQ(m_events.lines(), (std::vector<std::string>{"ringing", "clip +49301234 Anna Beispiel", "ongoing",
                                                        "standby"}))
      << "a repeated RING and +CLIP report nothing new";
}

TEST_F(HandsFreeAtEngineTest, DialledCallIsAnsweredByTheFarEndAndHungUpByTheUnit) {
  Connect();
  // The trailing semicolon in the expected ATD line asks for a voice call.
  ASSERT_EQ(m_engine->Dial("+49305550100"), 0);
  ASSERT_TRUE(m_events.WaitFor("outgoing"));
  EXPECT_TRUE(m_phone->WaitForCommand("ATD+49305550100;", 1s));
  m_phone->RemoteAnswers();
  ASSERT_TRUE(m_events.WaitFor("ongoing"));
  // While a call is ongoing, HangUp is sent as AT+CHUP.
  ASSERT_EQ(m_engine->HangUp(), 0);
  ASSERT_TRUE(m_events.WaitFor("standby"));
  EXPECT_TRUE(m_phone->WaitForCommand("AT+CHUP", 1s));
  EXPECT_EQ(m_events.lines(), (std::vector<std::string>{"outgoing", "ongoing", "standby"}));
}

TEST_F(HandsFreeAtEngineTest, RingingCallRejectedByTheUnitAndAnIncomingCallWithoutCallSetupIndicator) {
  Connect();
  m_phone->Ring("0301234", "");
  // An empty name still leaves the separating space, hence the trailing blank.
  ASSERT_TRUE(m_events.WaitFor("clip 0301234 "));
  // HangUp on a ringing call rejects it and also ends in "standby".
  ASSERT_EQ(m_engine->HangUp(), 0);
  ASSERT_TRUE(m_events.WaitFor("standby"));
  m_events.Clear();
  // An older phone says only RING; the following call indicator ends it.
  m_phone->SendLine("RING");
  ASSERT_TRUE(m_events.WaitFor("ringing"));
  // Without a call-setup indicator before it, the call indicator going to 1 moves the ringing
  // state straight to "ongoing".
  m_phone->Indicator(AudioGatewaySim::kCallIndex, 1);
  ASSERT_TRUE(m_events.WaitFor("ongoing"));
}

TEST_F(HandsFreeAtEngineTest, BatteryServiceRoamingAndOperatorIndicators) {
  Connect();
  m_phone->Indicator(AudioGatewaySim::kBatteryIndex, 5);
  m_phone->Indicator(AudioGatewaySim::kServiceIndex, 0);
  m_phone->Indicator(AudioGatewaySim::kRoamIndex, 1);
  // Service returning makes the engine ask for the operator again, which adds the operator line
  // after "network available".
  m_phone->Indicator(AudioGatewaySim::kServiceIndex, 1);
  ASSERT_TRUE(m_events.WaitFor("operator Zentanet")) << "service back: the operator is asked again";
  EXPECT_EQ(m_events.lines(), (std::vector<std::string>{"battery 5", "network unavailable", "roaming",
                                                        "network available", "operator Zentanet"}));
  // Neither the unknown index nor the unparsable +CIEV adds a line; the battery report after them
  // still arriving shows the reader went on past them.
  m_phone->Indicator(42, 1);  // beyond the indicators the phone listed
  m_phone->SendLine("+CIEV: garbage");
  m_phone->Indicator(AudioGatewaySim::kBatteryIndex, 0);
  EXPECT_TRUE(m_events.WaitFor("battery 0"));
}

TEST_F(HandsFreeAtEngineTest, ManufacturerModelAndRefusedCommandsAreReported) {
  Connect();
  // The simulator answers ERROR to commands it is told to refuse; the engine reports them as
  // "failed <command> 46".
  m_phone->Refuse("ATD");
  EXPECT_EQ(m_engine->RequestManufacturer(), 0);
  EXPECT_EQ(m_engine->RequestModel(), 0);
  EXPECT_EQ(m_engine->Dial("5550100"), 0);
  ASSERT_TRUE(m_events.WaitFor("failed ATD 46"));
  // Each reply line holds the request, its result code (0 on success) and the text the phone
  // returned.
  EXPECT_EQ(m_events.lines(), (std::vector<std::string>{"manufacturer 0 Beispielfon AG", "model 0 BF 7",
                                                        "failed ATD 46"}));
  m_phone->Refuse("AT+CGMM");
  EXPECT_EQ(m_engine->RequestModel(), 0);
  // A refused model request still reports "model", with code 46 and empty text.
  EXPECT_TRUE(m_events.WaitFor("model 46 "));
}

TEST_F(HandsFreeAtEngineTest, GatewayThatStopsAnsweringTimesOutEachCommandAndTheNextOneStillGoes) {
  Connect();
  m_phone->SetSilent(true);
  // Both commands are accepted at once and then time out one after the other, ATD first, each
  // after the 300 ms reply timeout.
  EXPECT_EQ(m_engine->Dial("5550100"), 0);
  EXPECT_EQ(m_engine->Answer(), 0);
  ASSERT_TRUE(m_events.WaitFor("failed ATD 45"));
  ASSERT_TRUE(m_events.WaitFor("failed ATA 45"));
  m_phone->SetSilent(false);
  // With the phone answering again, the next command gets its reply, so a timed-out command leaves
  // no stuck state behind.
  EXPECT_EQ(m_engine->RequestModel(), 0);
  EXPECT_TRUE(m_events.WaitFor("model 0 BF 7")) << "the engine went on after the time-outs";
  // Commands pile up only to a bound while the phone is silent.
  m_phone->SetSilent(true);
  int refused = 0;
  // The queue is empty here, so exactly kMaxQueuedCommands calls are accepted and the last five
  // get kErrorQueueFull.
  for (size_t i = 0; i < HandsFreeAtEngine::kMaxQueuedCommands + 5; ++i) {
    if (m_engine->Answer() == bluetooth::kErrorQueueFull) ++refused;
  }
  EXPECT_EQ(refused, 5);
}

// A slow phone answers in order: the reply to the command that timed out
// comes first, and must not pass for the reply to the one after it.
TEST_F(HandsFreeAtEngineTest, AReplyThatComesAfterItsCommandTimedOutIsNotTakenForTheNextCommands) {
  Connect();
  // Long enough that the test's own steps never outlast the wait for the late reply.
  m_engine->SetReplyTimeout(1s);
  // The simulator keeps its replies back until SendHeld, so AT+CGMI times out while its answer is
  // still on its way.
  m_phone->HoldAnswers();
  EXPECT_EQ(m_engine->RequestManufacturer(), 0);
  EXPECT_EQ(m_engine->RequestModel(), 0);
  // The manufacturer request fails with 45 and empty text; only after it does the engine send
  // AT+CGMM.
  ASSERT_TRUE(m_events.WaitFor("manufacturer 45 "));
  m_phone->SendHeld();  // "Beispielfon AG", OK
  // The late "Beispielfon AG" and OK must be taken as belonging to the dead AT+CGMI, leaving "BF
  // 7" as the model.
  ASSERT_TRUE(m_events.WaitFor("model 0 BF 7", 5s)) << testing::PrintToString(m_events.lines());
  EXPECT_EQ(m_events.lines(), (std::vector<std::string>{"manufacturer 45 ", "model 0 BF 7"}));
  // No command follows AT+CGMM: the engine did not resend anything because of the late reply.
  EXPECT_EQ(m_phone->commands().back(), "AT+CGMM");
}

TEST_F(HandsFreeAtEngineTest, ServiceLevelConnectionFailures) {
  struct Case {
    const char* name;
    std::function<void(AudioGatewaySim&)> phone;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"silent phone", [](AudioGatewaySim& p) { p.SetSilent(true); }, "connect 45"},
      {"features refused", [](AudioGatewaySim& p) { p.Refuse("AT+BRSF"); }, "connect 46"},
      {"indicators refused", [](AudioGatewaySim& p) { p.Refuse("AT+CIND"); }, "connect 46"},
      {"phone closes", [](AudioGatewaySim& p) { p.Close(); }, "connect 44"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    m_events.Clear();
    // The failure is set up on the simulator before the engine starts, so it already applies to
    // the first command.
    m_phone = std::make_unique<AudioGatewaySim>(m_phoneFd);
    c.phone(*m_phone);
    m_engine = std::make_unique<HandsFreeAtEngine>(m_unitFd, &m_events);
    m_engine->SetReplyTimeout(300ms);
    m_engine->Start([this](int result) { m_events.OnConnect(result); }, [this] { m_events.OnDisconnect(0); });
    EXPECT_TRUE(m_events.WaitFor(c.result));
    // A service level that never stood leaves the engine refusing calls as not connected.
    EXPECT_EQ(m_engine->Answer(), bluetooth::kErrorNotConnected);
  }
}

TEST_F(HandsFreeAtEngineTest, CommandsWaitForTheConnectionAndTheEndOfTheStreamIsReportedOnce) {
  Start();
  // Before set-up completes, a command is refused rather than queued.
  EXPECT_EQ(m_engine->Dial("5550100"), bluetooth::kErrorNotConnected) << "before the service level stands";
  ASSERT_TRUE(m_events.WaitFor("operator Zentanet"));
  // A carriage return inside a number would end the ATD line early and start a second command, so
  // such numbers are rejected.
  EXPECT_EQ(m_engine->Dial("555\rATA"), bluetooth::kErrorInvalidArgument) << "a number cannot smuggle a command";
  m_phone->Close();
  // The end of the stream after a stood connection reports "disconnect 0".
  ASSERT_TRUE(m_events.WaitFor("disconnect 0"));
  EXPECT_EQ(m_engine->Dial("5550100"), bluetooth::kErrorNotConnected);
  // The predicate is never true, so this only runs the event loop for 100 ms, giving a second
  // disconnect report time to appear.
  PumpUntil([] { return false; }, 100ms);
  EXPECT_EQ(std::count(m_events.lines().begin(), m_events.lines().end(), "disconnect 0"), 1);
}

}  // namespace
