// tapictl with the Android line provider and no phone behind the line: a
// failed dial ends at once with its reason, and a signal ends the session
// with its lines closed and no kernel object left behind.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "platform/system_root.h"
#include "platform/win_errors.h"
#include "support/eventually.h"
#include "support/refusing_port.h"
#include "support/run_program.h"
#include "support/temp_root.h"

namespace {

using Result = testsupport::ProgramResult;

class TapictlSessionTest : public testsupport::SystemRootTest {
 protected:
  // The provider installed and line 0 a WiFi line without cloud fallback to
  // a port where nothing listens (a bound socket refuses connections).
  void SetUp() override {
    ASSERT_NE(m_closedPort.port(), 0);

    platform::RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix\\log\\Quorvanta"), platform::kErrorSuccess);
    for (const char* level :
         {"DebugLevel_ERROR", "DebugLevel_WARNING", "DebugLevel_INFO", "DebugLevel_FUNCTIONPATH"}) {
      store.SetDword("Software\\Zentavrix\\log\\Quorvanta", level, 0);
    }
    const Result added = testsupport::RunProgram(Tapictl(), {"providers", "add", "quorvanta.tsp"});
    ASSERT_EQ(added.exitCode, 0) << testing::PrintToString(added);
    const Result line =
        testsupport::RunProgram(testsupport::BuiltProgram("qline"),
                                {"add", "--name", "Desk", "--wifi", "127.0.0.1", "--port",
                                 std::to_string(m_closedPort.port()), "--cloud-fallback", "off"});
    ASSERT_EQ(line.exitCode, 0) << testing::PrintToString(line);
  }

  static std::filesystem::path Tapictl() { return testsupport::BuiltProgram("tapictl"); }

  // The kernel objects of this system root in /dev/shm.
  static std::vector<std::string> KernelObjects() {
    const std::string prefix = "zx." + platform::SystemRootScope() + ".";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
  }

  // Starts `tapictl watch 0` and waits until its open line has made its
  // kernel objects.
  static void StartWatching(testsupport::StartedProgram* watch) {
    ASSERT_TRUE(watch->Start(Tapictl(), {"watch", "0", "--wait", "300"}));
    ASSERT_TRUE(testsupport::Eventually([] { return !KernelObjects().empty(); }))
        << "the open line made no kernel object";
  }

  testsupport::RefusingPort m_closedPort;
};

// The program's own time-out (60 s) is far below the wait asked for: only a
// dial that ends when its request fails finishes in time. The line's phone
// refuses the connection, and that is what the user is told.
TEST_F(TapictlSessionTest, ADialTheLineCannotPlaceEndsAtOnceWithItsReason) {
  const Result run = testsupport::RunProgram(Tapictl(), {"dial", "0", "5551234", "--wait", "300"});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1) << testing::PrintToString(run);
  EXPECT_NE(run.err.find("error dial: connection refused\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("0x8"), std::string::npos) << "codes belong in the trace: " << run.err;
}

TEST_F(TapictlSessionTest, InterruptClosesTheLineAndLeavesNoKernelObject) {
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
    testsupport::StartedProgram watch;
    StartWatching(&watch);
    ASSERT_EQ(kill(watch.pid(), signo), 0);
    const Result result = watch.Finish();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, signo) << testing::PrintToString(result);
    EXPECT_NE(result.out.find("ok open device=0"), std::string::npos) << result.out;
    EXPECT_EQ(KernelObjects(), std::vector<std::string>{}) << "signal " << signo;
  }
}

TEST_F(TapictlSessionTest, ObjectsOfAKilledDialerAreReclaimedByTheNextOne) {
  {
    testsupport::StartedProgram killed;
    StartWatching(&killed);
    ASSERT_EQ(kill(killed.pid(), SIGKILL), 0);
    killed.Finish();
  }
  ASSERT_FALSE(KernelObjects().empty()) << "a killed process cannot clean up";
  const Result next = testsupport::RunProgram(Tapictl(), {"watch", "0", "--wait", "0"});
  ASSERT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_NE(next.out.find("ok open device=0"), std::string::npos) << next.out;
  EXPECT_EQ(KernelObjects(), std::vector<std::string>{});
}

}  // namespace
