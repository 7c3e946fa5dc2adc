// Two tapictl processes share one Android line through telephonyd, against
// the phone simulator: one connection to the phone, calls and their states
// seen by both, ownership taken over, an application killed mid-call and
// the daemon stopped and started again under a waiting application.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/interactive_process.h"
#include "support/telephony_daemon.h"
#include "wifi_line_fixture.h"

namespace wifiline {
namespace {

using testsupport::InteractiveProcess;

class TelephonydLineTest : public WifiLineTest {
 protected:
  void SetUp() override {
    WifiLineTest::SetUp();
    // The provider's function trace shows when it closes a call.
    platform::RegistryStore store;
    store.SetDword("Software\\Zentavrix\\log\\Quorvanta", "DebugLevel_FUNCTIONPATH", 1);
    ::setenv("ZENTAVRIX_TELEPHONY", "server", 1);
    StartPhone({"--contact", "Bert Beispiel"});
    StartDaemon();
  }

  void TearDown() override {
    WifiLineTest::TearDown();
    ::unsetenv("ZENTAVRIX_TELEPHONY");
  }

  void StartDaemon() {
    testsupport::ProgramOptions options;
    options.environment["ZENTAVRIX_DEBUG_OUTPUT"] = "1";  // the providers' trace, on its standard error
    ASSERT_TRUE(m_daemon.Start({}, options));
  }

  // A tapictl session with line 0 open as owner ("open") or monitor ("monitor").
  static void StartSession(InteractiveProcess* session, const std::string& open) {
    ASSERT_TRUE(session->Start(testsupport::BuiltProgram("tapictl"), {"interactive"}));
    session->Command(open + " 0");
    ASSERT_FALSE(session->WaitForLine("ok " + open, 10s).empty()) << open;
  }

  // Whether a line with `part` comes within 5 s; the lines so far are
  // shown when it does not.
  static testing::AssertionResult Sees(InteractiveProcess& session, const std::string& part) {
    if (!session.WaitForLine(part, 5s).empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no \"" << part << "\" in " << testing::PrintToString(session.lines());
  }

  // As Sees, but a line read since line `from` (while waiting for another
  // one) counts too: events and command answers may come in either order.
  static testing::AssertionResult SeesSince(InteractiveProcess& session, const std::string& part, std::size_t from) {
    const std::vector<std::string>& lines = session.lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
      if (lines[i].find(part) != std::string::npos) return testing::AssertionSuccess();
    }
    return Sees(session, part);
  }

  // The call handle in an event line ("... call=7 ...").
  static std::string CallOf(const std::string& line) {
    const std::size_t at = line.find("call=") + 5;
    return line.substr(at, line.find(' ', at) - at);
  }

  testsupport::TelephonyDaemon m_daemon;
};

TEST_F(TelephonydLineTest, AMonitorSeesTheOthersCallTakesItOverAndKeepsItWhenTheDiallerIsKilled) {
  InteractiveProcess dialler;
  InteractiveProcess monitor;
  StartSession(&dialler, "open");
  StartSession(&monitor, "monitor");
  ASSERT_FALSE(m_phone.WaitForLine("connected 127.0.0.1", 5s).empty());

  dialler.Command("dial 0 5550100");
  ASSERT_FALSE(dialler.WaitForLine("ok dial", 5s).empty());
  const std::string seen = monitor.WaitForLine("event LINE_APPNEWCALL", 5s);
  ASSERT_NE(seen.find("privilege=LINECALLPRIVILEGE_MONITOR"), std::string::npos) << seen;
  EXPECT_TRUE(Sees(monitor, "state=LINECALLSTATE_DIALING"));
  EXPECT_TRUE(Sees(monitor, "state=LINECALLSTATE_CONNECTED"));
  EXPECT_TRUE(Sees(monitor, R"(called="5550100")")) << "the monitor reads the call's information";
  EXPECT_TRUE(Sees(dialler, "state=LINECALLSTATE_CONNECTED"));
  monitor.Command("own " + CallOf(seen));
  ASSERT_FALSE(monitor.WaitForLine("ok own", 5s).empty());

  dialler.Kill();
  // The daemon learns of the death when the connection breaks, soon after.
  bool gone = false;
  for (int tries = 0; tries < 25 && !gone; ++tries) {
    monitor.Command("status");
    gone = !monitor.WaitForLine("applications 1", 200ms).empty();
  }
  ASSERT_TRUE(gone) << "the killed one is still attached: " << testing::PrintToString(monitor.lines());
  EXPECT_TRUE(m_phone.WaitForLine("DROPCALL", 500ms).empty()) << "the call outlives its dialler";
  monitor.Command("hangup");
  ASSERT_FALSE(monitor.WaitForLine("ok hangup", 10s).empty());
  EXPECT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "DROPCALL"})", 5s).empty());
  monitor.Command("quit");
  monitor.Terminate();

  EXPECT_TRUE(m_phone.WaitForLine("connected 127.0.0.1", 1s).empty()) << "the phone saw one connection only";
  const testsupport::ProgramResult daemon = m_daemon.Stop();
  EXPECT_EQ(daemon.exitCode, 0);
  EXPECT_NE(daemon.err.find("TSPI_lineCloseCall"), std::string::npos) << "nobody holds the call: it is closed";
  for (const InteractiveProcess* session : {&dialler, &monitor}) {
    for (const std::string& line : session->lines()) {
      EXPECT_EQ(line.find("Quorvanta"), std::string::npos) << "provider trace in an application: " << line;
    }
  }
}

// Handles come from one counter in telephonyd, so another application can
// guess them: every request must be checked against the asking application.
// This process is that other application, with its own connection.
TEST_F(TelephonydLineTest, AnApplicationCannotReachAnotherApplicationsLineOrCallByGuessingTheirHandles) {
  InteractiveProcess dialler;
  StartSession(&dialler, "open");
  const std::size_t beforeDial = dialler.lines().size();
  dialler.Command("dial 0 5550100");
  const std::string dialled = dialler.WaitForLine("ok dial", 5s);
  ASSERT_FALSE(dialled.empty());
  ASSERT_TRUE(SeesSince(dialler, "state=LINECALLSTATE_CONNECTED", beforeDial));

  DWORD devices = 0;
  DWORD version = TAPI_CURRENT_VERSION;
  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof(params);
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  ASSERT_EQ(lineInitializeExA(&m_app, nullptr, nullptr, "intruder", &devices, &version, &params), 0);
  // Well past every handle given so far: the dialler's application, line and call among them.
  const DWORD guesses = std::max<DWORD>(m_app, static_cast<DWORD>(std::stoul(CallOf(dialled)))) + 16;
  for (DWORD h = 1; h <= guesses; ++h) {
    if (h == m_app) continue;
    SCOPED_TRACE(h);
    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof(status);
    EXPECT_EQ(lineGetCallStatus(h, &status), LINEERR_INVALCALLHANDLE);
    std::vector<unsigned char> infoBytes(sizeof(LINECALLINFO) + 512);
    auto* info = reinterpret_cast<LINECALLINFO*>(infoBytes.data());
    info->dwTotalSize = static_cast<DWORD>(infoBytes.size());
    EXPECT_EQ(lineGetCallInfoA(h, info), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(lineSetCallPrivilege(h, LINECALLPRIVILEGE_OWNER), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(lineHold(h), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(lineDrop(h, nullptr, 0), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(lineDeallocateCall(h), LINEERR_INVALCALLHANDLE);
    LINEDEVSTATUS lineStatus{};
    lineStatus.dwTotalSize = sizeof(lineStatus);
    EXPECT_EQ(lineGetLineDevStatusA(h, &lineStatus), LINEERR_INVALLINEHANDLE);
    HCALL call = 0;
    EXPECT_EQ(lineMakeCallA(h, &call, "5550199", 0, nullptr), LINEERR_INVALLINEHANDLE);
    EXPECT_EQ(lineClose(h), LINEERR_INVALLINEHANDLE);
    EXPECT_EQ(lineShutdown(h), LINEERR_INVALAPPHANDLE);
  }
  EXPECT_TRUE(m_phone.WaitForLine("DROPCALL", 200ms).empty()) << "nothing reached the phone";

  // The dialler's line and call are as they were: it ends the call itself.
  const std::size_t beforeDrop = dialler.lines().size();
  dialler.Command("drop");
  EXPECT_TRUE(SeesSince(dialler, "ok drop", beforeDrop));
  EXPECT_TRUE(SeesSince(dialler, "state=LINECALLSTATE_IDLE", beforeDrop));
  for (const std::string& line : dialler.lines()) {
    EXPECT_EQ(line.find("LINE_CLOSE"), std::string::npos) << line;
    EXPECT_EQ(line.find("privilege=LINECALLPRIVILEGE_MONITOR"), std::string::npos) << line;
  }
  dialler.Command("quit");
  dialler.Terminate();
}

// An application on a shared line is handed every call of the others; one
// that never touches them must not hold them after they end, or a long
// session grows with every call on the line.
TEST_F(TelephonydLineTest, AnApplicationGivesBackTheCallsOfOthersItNeverTouchedOnceTheyEnd) {
  InteractiveProcess dialler;
  InteractiveProcess watcher;
  StartSession(&dialler, "open");
  StartSession(&watcher, "open");
  ASSERT_FALSE(m_phone.WaitForLine("connected 127.0.0.1", 5s).empty());

  std::vector<std::string> handed;
  for (int round = 0; round < 3; ++round) {
    dialler.Command("dial 0 555010" + std::to_string(round));
    ASSERT_TRUE(Sees(dialler, "state=LINECALLSTATE_CONNECTED"));
    const std::string seen = watcher.WaitForLine("event LINE_APPNEWCALL", 5s);
    ASSERT_FALSE(seen.empty()) << testing::PrintToString(watcher.lines());
    handed.push_back(CallOf(seen));
    dialler.Command("hangup");
    ASSERT_TRUE(Sees(dialler, "ok hangup"));
    ASSERT_TRUE(Sees(watcher, "call=" + handed.back() + " state=LINECALLSTATE_IDLE"));
  }

  // The latest one still hangs up as the user expects, though it is gone.
  watcher.Command("hangup");
  ASSERT_TRUE(Sees(watcher, "ok hangup call=" + handed.back()));
  const std::size_t from = watcher.lines().size();
  for (const std::string& call : handed) watcher.Command("own " + call);  // the runtime no longer knows them
  watcher.Command("calls");
  watcher.Command("status");  // answers after the commands before it
  ASSERT_TRUE(Sees(watcher, "applications 2"));
  for (std::size_t i = from; i < watcher.lines().size(); ++i) {
    const std::string& line = watcher.lines()[i];
    EXPECT_EQ(line.rfind("ok own", 0), std::string::npos) << "a handle is still held: " << line;
    EXPECT_EQ(line.rfind("call ", 0), std::string::npos) << "the session still lists: " << line;
  }
}

TEST_F(TelephonydLineTest, AnIncomingCallIsOfferedToTheOwnerAndSeenByTheMonitor) {
  InteractiveProcess owner;
  InteractiveProcess monitor;
  StartSession(&owner, "open");
  StartSession(&monitor, "monitor");
  ASSERT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "REQUESTCALLSTATE"})", 5s).empty());
  m_phone.Command("ring 0301234 Anna Beispiel");
  const std::string offered = owner.WaitForLine("event LINE_APPNEWCALL", 5s);
  EXPECT_NE(offered.find("privilege=LINECALLPRIVILEGE_OWNER"), std::string::npos) << offered;
  EXPECT_TRUE(Sees(owner, R"(caller="0301234" callerName="Anna Beispiel")"));
  const std::string seen = monitor.WaitForLine("event LINE_APPNEWCALL", 5s);
  EXPECT_NE(seen.find("privilege=LINECALLPRIVILEGE_MONITOR"), std::string::npos) << seen;
  EXPECT_TRUE(Sees(monitor, "state=LINECALLSTATE_OFFERING"));
  const std::size_t beforeAnswer = owner.lines().size();
  owner.Command("answer");
  ASSERT_TRUE(Sees(owner, "ok answer"));
  EXPECT_TRUE(SeesSince(owner, "state=LINECALLSTATE_CONNECTED", beforeAnswer));
  EXPECT_TRUE(Sees(monitor, "state=LINECALLSTATE_CONNECTED"));
  m_phone.Command("hangup");
  EXPECT_TRUE(Sees(owner, "state=LINECALLSTATE_IDLE"));
  EXPECT_TRUE(Sees(monitor, "state=LINECALLSTATE_IDLE"));
}

TEST_F(TelephonydLineTest, ApplicationsLearnTheDaemonStoppedAndWorkAgainAfterInitialisingOnceItIsBack) {
  InteractiveProcess watcher;
  StartSession(&watcher, "open");
  OpenLine();  // this process is an application too
  ASSERT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "REQUESTCALLSTATE"})", 5s).empty());

  EXPECT_EQ(m_daemon.Stop().exitCode, 0);
  EXPECT_FALSE(watcher.WaitForLine("event LINE_CLOSE", 5s).empty());
  const LINEMESSAGE closed = WaitFor([](const LINEMESSAGE& m) { return m.dwMessageID == LINE_CLOSE; });
  EXPECT_EQ(closed.hDevice, m_line);
  HCALL call = 0;
  EXPECT_EQ(lineMakeCallA(m_line, &call, "5550100", 0, nullptr), LINEERR_REINIT);
  EXPECT_EQ(lineShutdown(m_app), 0);
  m_app = 0;
  EXPECT_FALSE(m_phone.WaitForLine("disconnected", 5s).empty()) << "the providers were shut down";

  StartDaemon();
  OpenLine();
  const LONG request = lineMakeCallA(m_line, &call, "5550100", 0, nullptr);
  ASSERT_GT(request, 0);
  EXPECT_EQ(WaitForReply(request), 0);
  EXPECT_TRUE(WaitForState(call, LINECALLSTATE_CONNECTED));
}

TEST_F(TelephonydLineTest, ALineAddedWithQlineWhileTheDaemonRunsIsOfferedToTheApplications) {
  InteractiveProcess watcher;
  StartSession(&watcher, "open");
  OpenLine();  // this process is an application too

  const auto added = testsupport::RunProgram(testsupport::BuiltProgram("qline"),
                                             {"add", "--name", "Second phone", "--wifi", "127.0.0.1", "--port",
                                              std::to_string(m_phone.port()), "--cloud-fallback", "off"});
  ASSERT_EQ(added.exitCode, 0) << testing::PrintToString(added);
  const LINEMESSAGE created = WaitFor([](const LINEMESSAGE& m) { return m.dwMessageID == LINE_CREATE; }, 10s);
  EXPECT_EQ(created.dwParam1, 1u) << "the new line's device identifier";
  EXPECT_TRUE(Sees(watcher, "event LINE_CREATE device=0 p1=0x1 "));
  // The provider serves it under its name, and it opens.
  std::vector<unsigned char> buffer(4096);
  auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
  caps->dwTotalSize = static_cast<DWORD>(buffer.size());
  ASSERT_EQ(lineGetDevCapsA(m_app, 1, TAPI_CURRENT_VERSION, 0, caps), 0);
  const std::string name(reinterpret_cast<const char*>(buffer.data()) + caps->dwLineNameOffset);
  EXPECT_NE(name.find("Second phone"), std::string::npos) << name;
  HLINE second = 0;
  EXPECT_EQ(lineOpenA(m_app, 1, &second, TAPI_CURRENT_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER,
                      LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
            0);
}

}  // namespace
}  // namespace wifiline
