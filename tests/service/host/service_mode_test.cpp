#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "telephony/runtime_fixture.h"
#include "service/records/server_configuration_store.h"
#include "support/interactive_process.h"
#include "support/run_program.h"

namespace {

using namespace std::chrono_literals;
using testsupport::BuiltProgram;

// A notify socket of the test's own: receives what the service sends the
// service manager, one datagram per status report.
class NotifySocket {
 public:
  explicit NotifySocket(const std::filesystem::path& path) {
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  }
  ~NotifySocket() { ::close(m_fd); }

  // The next report; empty when none comes within `timeout`.
  std::string Next(std::chrono::milliseconds timeout = 10s) {
    pollfd fd{m_fd, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(timeout.count())) != 1) return {};
    char buffer[4096];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  int m_fd = -1;
};

const std::vector<std::string> kStartReports = {
    "STATUS=SERVICE_START_PENDING, CheckPoint 1\nEXTEND_TIMEOUT_USEC=3000000\n",
    "STATUS=SERVICE_START_PENDING, CheckPoint 2\nEXTEND_TIMEOUT_USEC=1000000\n",
    "READY=1\nSTATUS=SERVICE_RUNNING, CheckPoint 3\n",
};
const std::vector<std::string> kStopReports = {
    "STOPPING=1\nSTATUS=SERVICE_STOP_PENDING, CheckPoint 1\nEXTEND_TIMEOUT_USEC=15000000\n",
    "STATUS=SERVICE_STOPPED\n",
};

// The host in service mode on the test provider's line, as the service
// manager starts it: no argument, NOTIFY_SOCKET set.
class ServiceModeTest : public TelephonyTest {
 protected:
  void SetUp() override {
    AddProvider("test_provider_unhold.tsp");
    ::setenv("NOTIFY_SOCKET", m_socketPath.c_str(), 1);
  }

  std::vector<std::string> Reports(std::size_t count) {
    std::vector<std::string> reports;
    for (std::size_t i = 0; i < count; ++i) reports.push_back(m_notify.Next());
    return reports;
  }

  std::filesystem::path m_socketPath = m_root.path() / "notify";
  NotifySocket m_notify{m_socketPath};
  testsupport::InteractiveProcess m_service;
};

TEST_F(ServiceModeTest, ReportsItsStartAndStopsOnSigtermWithinTheWaitHintEvenDuringTheStartDelay) {
  for (const int startDelay : {0, 120000}) {
    SCOPED_TRACE(startDelay);
    {
      CServerConfigurationStore store;
      auto lock = store.lock();
      store.configuration().TapiLayerStartDelay.set(startDelay);
      ASSERT_TRUE(store.SaveConfiguration());
    }
    ASSERT_TRUE(m_service.Start(BuiltProgram("zx_host_probe"), {}));
    EXPECT_EQ(Reports(3), kStartReports);
    const char* started = startDelay == 0 ? "Event thread successfully created" : "StartDelay configured";
    ASSERT_FALSE(m_service.WaitForLine(started, 10s).empty());

    // Terminate gives it 5 s, a third of the stop's wait hint, before it kills.
    EXPECT_EQ(m_service.Terminate(), 0);
    EXPECT_EQ(Reports(2), kStopReports);
    EXPECT_EQ(m_notify.Next(200ms), "");
  }
}

TEST_F(ServiceModeTest, BrackwenOnANetworkAddressWithoutTlsSaysSoInItsStatus) {
  {
    CServerConfigurationStore store;
    auto lock = store.lock();
    store.configuration().SocketBindingAddress.set("0.0.0.0");
    store.configuration().SocketBindingPort.set("0");
    ASSERT_TRUE(store.SaveConfiguration());
  }
  ASSERT_TRUE(m_service.Start(BuiltProgram("brackwen"), {}));
  EXPECT_EQ(Reports(3), kStartReports);
  const std::string warning = m_notify.Next();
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
  std::vector<std::string> expected = kStartReports;
  expected.push_back("STATUS=SERVICE_STOPPED, exit code 60000: TAPI-Server Start failed!\n");
  EXPECT_EQ(Reports(4), expected);
  EXPECT_EQ(m_notify.Next(200ms), "");
}

TEST_F(ServiceModeTest, StartedByHandItRunsTheConsoleAndEndsWithItsInput) {
  ::unsetenv("NOTIFY_SOCKET");
  // The stand-in core, and brackwen itself with its network side (a port in
  // use does not keep it from starting).
  for (const char* program : {"zx_host_probe", "brackwen"}) {
    SCOPED_TRACE(program);
    struct Case {
      std::vector<std::string> args;
      bool hint;
    };
    for (const Case& c : {Case{{}, true}, Case{{"/bogus"}, true}, Case{{"/a"}, false},
                          Case{{"/application"}, false}, Case{{"--application", "ignored"}, false}}) {
      SCOPED_TRACE(testing::PrintToString(c.args));
      testsupport::ProgramOptions options;
      options.input = "show standbydetection\n";  // and then the end of the input
      const testsupport::ProgramResult ran = testsupport::RunProgram(BuiltProgram(program), c.args, options);
      EXPECT_EQ(ran.exitCode, 0) << testing::PrintToString(ran);
      EXPECT_EQ(ran.out.find("StartServiceCtrlDispatcher() failed: 1063 for debug-mode please start with /a "
                             "parameter!") != std::string::npos,
                c.hint);
      EXPECT_NE(ran.out.find("\r\nKestavon\r\n>standbydetection: 1\r\n>"), std::string::npos) << ran.out;
      EXPECT_NE(ran.out.find("TAPI-Server down"), std::string::npos) << "the server is stopped at the end";
    }
  }
}

}  // namespace
