/*
 * Runs the host in each of its modes: as a service, with no arguments and its status read from the
 * test's notify socket; by hand, driven through standard input; and in the foreground, logging to
 * standard error. Fixture SetUp adds the test provider and exports NOTIFY_SOCKET; tests that run
 * by hand unset it first. Each test writes the settings it needs into the stored configuration
 * before starting a program; HOST_PROBE_START=fail makes the probe's server start fail.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "telephony/runtime_fixture.h"
#include "service/records/server_configuration_store.h"
#include "support/interactive_process.h"
#include "support/run_program.h"
#include "notify_socket.h"

namespace {

using namespace std::chrono_literals;
using testsupport::BuiltProgram;
using hosttest::kStartReports;
using hosttest::kStopReports;
using hosttest::NotifySocket;


// The host in service mode on the test provider's line, as the service
// manager starts it: no argument, NOTIFY_SOCKET set.
class ServiceModeTest : public TelephonyTest {
 protected:
  void SetUp() override {
    AddProvider("test_provider_unhold.tsp");
    ::setenv("NOTIFY_SOCKET", m_socketPath.c_str(), 1);
  }

  // Waits for each report with NotifySocket's default timeout; a missing one comes back as "", so
  // the comparison shows where the sequence stopped.
  std::vector<std::string> Reports(std::size_t count) {
    std::vector<std::string> reports;
    for (std::size_t i = 0; i < count; ++i) reports.push_back(m_notify.Next());
    return reports;
  }

  // Declared before m_notify so the socket is bound at this path.
  std::filesystem::path m_socketPath = m_root.path() / "notify";
  NotifySocket m_notify{m_socketPath};
  testsupport::InteractiveProcess m_service;
};

TEST_F(ServiceModeTest, ReportsItsStartAndStopsOnSigtermWithinTheWaitHintEvenDuringTheStartDelay) {
  // Two rounds on the same fixture: with no start delay, and with 120000 configured.
  for (const int startDelay : {0, 120000}) {
    SCOPED_TRACE(startDelay);
    {
      CServerConfigurationStore store;
      auto lock = store.lock();
      store.configuration().TapiLayerStartDelay.set(startDelay);
      ASSERT_TRUE(store.SaveConfiguration());
    }
    ASSERT_TRUE(m_service.Start(BuiltProgram("zx_host_probe"), {}));
    // Running is reported once the start is over, not during its delay.
    std::vector<std::string> expected = kStartReports;
    // While the start delay lasts, the running report (the last of kStartReports) must not be
    // sent.
    if (startDelay != 0) expected.pop_back();
    EXPECT_EQ(Reports(expected.size()), expected);
    // Without a delay the start gets as far as the event thread; with one it only traces the
    // configured delay.
    const char* started = startDelay == 0 ? "Event thread successfully created" : "StartDelay configured";
    ASSERT_FALSE(m_service.WaitForLine(started, 10s).empty());

    // Terminate gives it 5 s, a third of the stop's wait hint, before it kills.
    EXPECT_EQ(m_service.Terminate(), 0);
    EXPECT_EQ(Reports(2), kStopReports);
    // Nothing may follow the stopped report.
    EXPECT_EQ(m_notify.Next(200ms), "");
  }
}

TEST_F(ServiceModeTest, BrackwenOnANetworkAddressWithoutTlsSaysSoInItsStatus) {
  {
    CServerConfigurationStore store;
    auto lock = store.lock();
    // Listening on all addresses without TLS settings must add a warning after the three start
    // reports.
    store.configuration().SocketBindingAddress.set("0.0.0.0");
    store.configuration().SocketBindingPort.set("0");
    ASSERT_TRUE(store.SaveConfiguration());
  }
  ASSERT_TRUE(m_service.Start(BuiltProgram("brackwen"), {}));
  EXPECT_EQ(Reports(3), kStartReports);
  const std::string warning = m_notify.Next();
  // The warning is a further STATUS for the running service, starting with the address and port.
  EXPECT_EQ(warning.rfind("STATUS=SERVICE_RUNNING: Listening on 0.0.0.0:", 0), 0u) << warning;
  EXPECT_NE(warning.find(" without TLS: whoever reaches this port can use the lines"), std::string::npos) << warning;
  EXPECT_EQ(m_service.Terminate(), 0);
  EXPECT_EQ(Reports(2), kStopReports);
}

TEST_F(ServiceModeTest, FailedServerStartReportsItsExitCodeAndEndsTheProcess) {
  ::setenv("HOST_PROBE_START", "fail", 1);
  testsupport::ProgramOptions options;
  options.timeout = 20s;
  const testsupport::ProgramResult ended = testsupport::RunProgram(BuiltProgram("zx_host_probe"), {}, options);
  EXPECT_EQ(ended.exitCode, 1) << testing::PrintToString(ended);
  EXPECT_NE(ended.out.find("TAPI-Server Start failed! (exit code 60000)"), std::string::npos);
  // Never reported running.
  std::vector<std::string> expected(kStartReports.begin(), kStartReports.end() - 1);
  expected.push_back("STATUS=SERVICE_STOPPED, exit code 60000: TAPI-Server Start failed!\n");
  EXPECT_EQ(Reports(3), expected);
  EXPECT_EQ(m_notify.Next(200ms), "");
}

TEST_F(ServiceModeTest, StartedByHandItRunsTheConsoleAndEndsWithItsInput) {
  ::unsetenv("NOTIFY_SOCKET");
  {
    CServerConfigurationStore store;
    auto lock = store.lock();
    store.configuration().SocketBindingAddress.set("127.0.0.1");
    store.configuration().SocketBindingPort.set("0");
    ASSERT_TRUE(store.SaveConfiguration());
  }
  // The stand-in core, and brackwen itself with its network side.
  for (const char* program : {"zx_host_probe", "brackwen"}) {
    SCOPED_TRACE(program);
    struct Case {
      std::vector<std::string> args;
      bool hint;
    };
    // No argument or an unknown one prints the hint to use /a and still runs the console; /a,
    // /application and --application, which ignores a following word, print no hint.
    for (const Case& c : {Case{{}, true}, Case{{"/bogus"}, true}, Case{{"/a"}, false},
                          Case{{"/application"}, false}, Case{{"--application", "ignored"}, false}}) {
      SCOPED_TRACE(testing::PrintToString(c.args));
      testsupport::ProgramOptions options;
      // The end of the input ends the console, after which the server is stopped and the process
      // exits 0.
      options.input = "show standbydetection\n";  // and then the end of the input
      const testsupport::ProgramResult ran = testsupport::RunProgram(BuiltProgram(program), c.args, options);
      EXPECT_EQ(ran.exitCode, 0) << testing::PrintToString(ran);
      EXPECT_EQ(ran.out.find("StartServiceCtrlDispatcher() failed: 1063 for debug-mode please start with /a "
                             "parameter!") != std::string::npos,
                c.hint);
      // The console answers with CRLF line ends after the banner and a ">" prompt.
      EXPECT_NE(ran.out.find("\r\nKestavon\r\n>standbydetection: 1\r\n>"), std::string::npos) << ran.out;
      EXPECT_NE(ran.out.find("TAPI-Server down"), std::string::npos) << "the server is stopped at the end";
    }
  }
}

}  // namespace

namespace {

// The console's answers stand alone on the terminal: the trace comes there
// only between "trace on" and "trace off" (or with --trace from the start).
TEST_F(ServiceModeTest, TheConsoleKeepsTheTraceOffTheTerminalUntilAskedFor) {
  ::unsetenv("NOTIFY_SOCKET");
  {
    CServerConfigurationStore store;
    auto lock = store.lock();
    store.configuration().SocketBindingAddress.set("127.0.0.1");
    store.configuration().SocketBindingPort.set("0");
    ASSERT_TRUE(store.SaveConfiguration());
  }
  // Every trace line contains "] Brackwen " after the time and thread, so its presence marks trace
  // output.
  const std::string traceMark = "] Brackwen ";  // "hh:mm:ss [thread] Brackwen |--text"
  testsupport::ProgramOptions options;
  options.input = "show standbydetection\nshow location\ntrace on\nshow location\ntrace off\nshow location\n";
  const testsupport::ProgramResult ran = testsupport::RunProgram(BuiltProgram("brackwen"), {"/a"}, options);
  EXPECT_EQ(ran.exitCode, 0) << testing::PrintToString(ran);
  const std::size_t banner = ran.out.find("\r\nKestavon\r\n");
  const std::size_t on = ran.out.find("trace: on");
  const std::size_t off = ran.out.find("trace: off");
  // rfind takes the last "show location" answer, the one given after the trace is turned off.
  const std::size_t end = ran.out.rfind("current location ID: ");
  ASSERT_TRUE(banner != std::string::npos && on != std::string::npos && off != std::string::npos &&
              end != std::string::npos && banner < on && on < off && off < end)
      << ran.out;
  // The server must have started before the console's answers are judged.
  EXPECT_EQ(ran.out.substr(0, on).find("Failed to start server"), std::string::npos);
  // Trace output is looked for in three slices of standard output: before "trace: on", between on
  // and off, and after off.
  EXPECT_EQ(ran.out.substr(banner, on - banner).find(traceMark), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.substr(on, off - on).find(traceMark), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.substr(off, end - off).find(traceMark), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("standbydetection: 1\r\n"), std::string::npos);

  const testsupport::ProgramResult traced =
      testsupport::RunProgram(BuiltProgram("brackwen"), {"/a", "--trace"}, options);
  EXPECT_EQ(traced.exitCode, 0) << testing::PrintToString(traced);
  EXPECT_NE(traced.out.find("Server Running on: 127.0.0.1:"), std::string::npos) << traced.out;
}

}  // namespace

namespace {

// For a supervisor other than systemd: no notify socket, the trace on
// standard error and nothing on standard output, a clean stop on SIGTERM.
TEST_F(ServiceModeTest, ForegroundRunLogsToStandardErrorAndStopsCleanlyOnSigterm) {
  ::unsetenv("NOTIFY_SOCKET");
  // Standard output goes to this file, so any byte written there shows.
  const std::filesystem::path output = m_root.path() / "foreground.out";
  // Its standard error comes to the test's pipe, its standard output to a file.
  ASSERT_TRUE(m_service.Start("/bin/sh", {"-c", "exec \"$0\" --foreground 2>&1 >\"$1\"",
                                          BuiltProgram("zx_host_probe").string(), output.string()}));
  // The trace reaches the test only through standard error, which is connected to its pipe.
  ASSERT_FALSE(m_service.WaitForLine("Event thread successfully created", 10s).empty());
  EXPECT_EQ(m_service.Terminate(), 0);
  // The stop on SIGTERM is traced on standard error as well.
  EXPECT_FALSE(m_service.WaitForLine("KillService()", 5s).empty()) << "the stop is traced";
  std::ifstream written(output);
  std::stringstream text;
  text << written.rdbuf();
  EXPECT_EQ(text.str(), "") << "standard output stays empty";
}

}  // namespace
