// The incoming-call notifier against telephonyd, the WiFi line's phone played
// in the test, and python3-dbusmock's notification daemon on a private
// session bus; and the agent line's problems, which reach the user through
// the notifier from the host or directly from a process with a session.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "agent/service_peer.h"
#include "agent/user_message.h"
#include "integration/road_set_up.h"
#include "notification_server.h"
#include "support/interactive_process.h"
#include "support/telephony_daemon.h"
#include "support/temp_root.h"
#include "wifi_desk_phone.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kCaller = "Call from Ada Lovelace (02125550199)";

class RingNotifierTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_desk.Configure(), "");
    ASSERT_TRUE(m_daemon.Start());
    ASSERT_TRUE(m_notifications.StartBus());
    ASSERT_TRUE(m_notifications.StartServer());
    // Its log (standard error) joins its output, so the test reads both.
    ASSERT_TRUE(
        m_notifier.Start("/bin/sh", {"-c", "exec \"$0\" 2>&1", testsupport::BuiltProgram("zentavrix-ring")}));
    ASSERT_NE(m_notifier.WaitForLine("watching 1 of 1 lines", 20s), "");
    ASSERT_TRUE(phone().WaitForConnectionAfter(0, 20s));
  }

  void TearDown() override {
    if (!HasFailure()) return;
    m_notifier.WaitForLine("\n", 500ms);  // collects what is left of its output
    for (const std::string& line : m_notifier.lines()) std::cerr << "notifier: " << line << "\n";
    for (const std::string& call : m_notifications.Calls()) std::cerr << "server: " << call << "\n";
  }

  testsupport::PhoneWirePeer& phone() { return m_desk.phone(); }

  void Ring() { phone().Ring("02125550199", "Ada Lovelace"); }

  desktoptest::WifiDeskPhone m_desk;
  testsupport::TelephonyDaemon m_daemon;
  desktoptest::NotificationServer m_notifications{m_root.path()};
  testsupport::InteractiveProcess m_notifier;
};

TEST_F(RingNotifierTest, ARingingCallShowsTheCallerAndAnswerConnectsItAtThePhone) {
  Ring();
  ASSERT_NE(
      m_notifications.WaitForCall(
          {"Notify", kCaller, "Incoming call on Zentavrix Quorvanta - Desk phone", "answer", "reject"}, 20s),
      "");
  ASSERT_TRUE(m_notifications.InvokeAction(1, "answer"));
  ASSERT_TRUE(phone().WaitForCallState("OFFHOOK_INCOMING", 20s));
  EXPECT_EQ(phone().received("ACCEPTCALL"), 1);
  EXPECT_NE(m_notifications.WaitForCall({"CloseNotification", "1"}, 20s), "");
  EXPECT_EQ(m_notifier.Terminate(), 0);
}

TEST_F(RingNotifierTest, RejectEndsTheCallAtThePhoneWithoutAMissedCall) {
  Ring();
  ASSERT_NE(m_notifications.WaitForCall({"Notify", kCaller}, 20s), "");
  ASSERT_TRUE(m_notifications.InvokeAction(1, "reject"));
  ASSERT_TRUE(phone().WaitForCallState("IDLE", 20s));
  EXPECT_EQ(phone().received("DROPCALL"), 1);
  EXPECT_NE(m_notifications.WaitForCall({"CloseNotification", "1"}, 20s), "");
  EXPECT_EQ(m_notifications.WaitForCall({"Missed call"}, 0s), "");
}

TEST_F(RingNotifierTest, AnUnansweredCallBecomesAMissedCall) {
  Ring();
  ASSERT_NE(m_notifications.WaitForCall({"Notify", kCaller}, 20s), "");
  phone().HangUp();
  EXPECT_NE(m_notifications.WaitForCall({"Notify", "Missed call from Ada Lovelace (02125550199)",
                                         "on Zentavrix Quorvanta - Desk phone"},
                                        20s),
            "");
}

TEST_F(RingNotifierTest, ACallAnsweredOnThePhoneIsWithdrawnAndNotMissed) {
  Ring();
  ASSERT_NE(m_notifications.WaitForCall({"Notify", kCaller}, 20s), "");
  phone().AnswerOnPhone();
  ASSERT_NE(m_notifications.WaitForCall({"CloseNotification", "1"}, 20s), "");
  phone().HangUp();
  // The next call's notification comes after the end of this one.
  phone().Ring("0301234", "");
  ASSERT_NE(m_notifications.WaitForCall({"Notify", "Call from 0301234"}, 20s), "");
  EXPECT_EQ(m_notifications.WaitForCall({"Missed call"}, 0s), "");
}

TEST_F(RingNotifierTest, ANotificationServerThatIsAwaySaysSoAndTheCallShowsWhenItReturns) {
  m_notifications.StopServer();
  Ring();
  EXPECT_NE(m_notifier.WaitForLine("cannot show \"Call from", 20s), "");
  ASSERT_TRUE(m_notifications.StartServer());
  EXPECT_NE(m_notifications.WaitForCall({"Notify", kCaller}, 20s), "");
  EXPECT_EQ(m_notifier.Terminate(), 0);
}

TEST_F(RingNotifierTest, KeepsWatchingWhenTelephonydRestarts) {
  const int connections = phone().connections();
  ASSERT_EQ(::kill(m_daemon.pid(), SIGKILL), 0);
  m_daemon.Stop();
  ASSERT_NE(m_notifier.WaitForLine("the telephony service went away", 20s), "");
  ASSERT_TRUE(m_daemon.Start());
  ASSERT_NE(m_notifier.WaitForLine("watching 1 of 1 lines", 20s), "");
  ASSERT_TRUE(phone().WaitForConnectionAfter(connections, 20s));
  Ring();
  EXPECT_NE(m_notifications.WaitForCall({"Notify", kCaller}, 20s), "");
  EXPECT_EQ(m_notifier.Terminate(), 0);
}

// The agent runs inside telephonyd, which has no session: why it cannot
// use the line-sharing service reaches the user through the notifier, and
// goes when the service speaks again.
class AgentLineNoticeTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(testsupport::SetUpAgentClient(static_cast<uint16_t>(std::stoi(m_service.port())), &problem))
        << problem;
    // Started before the session bus exists, as the system's host is.
    ASSERT_TRUE(m_daemon.Start());
    ASSERT_TRUE(m_notifications.StartBus());
    ASSERT_TRUE(m_notifications.StartServer());
    ASSERT_TRUE(
        m_notifier.Start("/bin/sh", {"-c", "exec \"$0\" 2>&1", testsupport::BuiltProgram("zentavrix-ring")}));
  }

  void TearDown() override {
    if (!HasFailure()) return;
    m_notifier.WaitForLine("\n", 500ms);
    for (const std::string& line : m_notifier.lines()) std::cerr << "notifier: " << line << "\n";
    for (const std::string& call : m_notifications.Calls()) std::cerr << "server: " << call << "\n";
  }

  agenttest::ServicePeer m_service;
  testsupport::TelephonyDaemon m_daemon;
  desktoptest::NotificationServer m_notifications{m_root.path()};
  testsupport::InteractiveProcess m_notifier;
};

TEST_F(AgentLineNoticeTest, AServiceThatRefusesTheAgentIsToldOnTheDesktopAndWithdrawnWhenItAnswers) {
  // The service closes the agent's connection without a word, as it does
  // to a machine outside its allow-list; the reconnects meet the same.
  ASSERT_TRUE(m_service.Accept(20s));
  m_service.Drop();
  ASSERT_NE(m_notifier.WaitForLine("watching 1 of 1 lines", 20s), "");
  const std::string told = m_notifications.WaitForCall(
      {"Notify", "Zentavrix Kestavon cannot be used", "not on its allow-list"}, 20s);
  ASSERT_NE(told, "");
  ASSERT_TRUE(m_service.Accept(20s));
  m_service.Drop();
  ASSERT_TRUE(m_service.Accept(20s));
  const auto calls = m_notifications.Calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) { return call.find("cannot be used") != std::string::npos; }),
            1)
      << "the same problem is told once";

  // The service speaks: the problem is over.
  ASSERT_TRUE(m_service.Send(agenttest::Message("CUserStateInfo", {})));
  EXPECT_NE(m_notifications.WaitForCall({"CloseNotification", "1"}, 20s), "");
  EXPECT_EQ(m_notifier.Terminate(), 0);
}

// The agent loaded by a program of the user's session (its configuration
// entry, or an application that runs the providers itself) tells the user
// directly; with no server there it says so and goes on.
TEST(AgentUserMessageTest, ShowsOnTheDesktopOfItsSessionAndGoesOnWithoutAServer) {
  testsupport::TempRoot root;
  desktoptest::NotificationServer notifications{root.path()};
  ASSERT_TRUE(notifications.StartBus());
  ASSERT_TRUE(notifications.StartServer());
  agent::ShowUserMessage("Information", "Keine Provider Konfiguration verfügbar!");
  EXPECT_NE(notifications.WaitForCall({"Notify", "Information", "Keine Provider Konfiguration verf"}, 20s), "");
  notifications.StopServer();
  agent::ShowUserMessage("Warnung", "Fehler beim Aufruf der Einstellungsdialoge!");
  EXPECT_EQ(notifications.WaitForCall({"Notify", "Warnung"}, 0s), "");
}

}  // namespace
