// hollisand as a user starts and ends it: without a display, twice, and
// ended by a signal, killed outright and started again.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/system_root.h"
#include "support/run_program.h"
#include "support/temp_root.h"

namespace {

using namespace std::chrono_literals;
using testsupport::BuiltProgram;
using testsupport::ProgramOptions;

class HollisandProgramTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    // Each test gets its own runtime directory inside its root, so sockets of other tests never
    // meet.
    m_runtime = m_root.path() / "run";
    std::filesystem::create_directories(m_runtime);
    // owner_all gives mode 0700, as the XDG base directory rules ask of a runtime directory.
    std::filesystem::permissions(m_runtime, std::filesystem::perms::owner_all);
    m_options.environment = {{"QT_QPA_PLATFORM", "offscreen"},
                             {"XDG_RUNTIME_DIR", m_runtime.string()},
                             {"HOLLISAND_TEST_GATEWAY", (m_root.path() / "no-phone").string()}};
    m_options.timeout = 60s;
  }

  // The kernel objects of this system root in /dev/shm.
  int ObjectCount() const {
    // Only names beginning with this root's scope count, so objects of other roots in /dev/shm are
    // ignored.
    const std::string prefix = "zx." + platform::SystemRootScope() + ".";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
      // rfind at position 0 is a starts-with test.
      if (entry.path().filename().string().rfind(prefix, 0) == 0) ++count;
    }
    return count;
  }

  // Waits until `done` holds, for at most 30 s.
  static bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Whether a bridge listens for later starts (a socket file left by a
  // killed one refuses the connection).
  bool Listening() const {
    const std::string path = (m_runtime / ("hollisand-" + platform::SystemRootScope() + ".socket")).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that would not fit with its terminating zero counts as not listening instead of being
    // cut short.
    if (path.size() >= sizeof address.sun_path) return false;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A socket file left by a killed bridge has no listener, so connect fails and only a live
    // bridge counts.
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  }

  // Starts a bridge and waits until it answers later starts and the link's
  // objects are there.
  void StartBridge(testsupport::StartedProgram* bridge) {
    ASSERT_TRUE(bridge->Start(BuiltProgram("hollisand"), {}, m_options));
    // Both must hold within 30 s; a failure prints the object count reached.
    ASSERT_TRUE(WaitFor([&] { return Listening() && ObjectCount() >= 5; })) << "objects: " << ObjectCount();
  }

  std::filesystem::path m_runtime;
  ProgramOptions m_options;
};

TEST_F(HollisandProgramTest, WithoutADisplaySaysWhatIsMissingAndExitsOne) {
  ProgramOptions options;
  // std::nullopt leaves these variables out of hollisand's environment, so it sees no display
  // setting.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) options.environment[name] = std::nullopt;
  const auto unset = testsupport::RunProgram(BuiltProgram("hollisand"), {}, options);
  EXPECT_EQ(unset.exitCode, 1) << testing::PrintToString(unset);
  EXPECT_NE(unset.err.find("DISPLAY"), std::string::npos);
  EXPECT_NE(unset.err.find("WAYLAND_DISPLAY"), std::string::npos);

  options.environment["DISPLAY"] = ":4711";  // no display server there
  const auto unreachable = testsupport::RunProgram(BuiltProgram("hollisand"), {}, options);
  // Signal 0 means it ended by itself and was not ended by a signal such as an abort.
  EXPECT_EQ(unreachable.signal, 0) << "no abort: " << testing::PrintToString(unreachable);
  EXPECT_EQ(unreachable.exitCode, 1) << testing::PrintToString(unreachable);
  EXPECT_NE(unreachable.err.find("DISPLAY=:4711"), std::string::npos) << unreachable.err;
}

TEST_F(HollisandProgramTest, ASecondStartBringsTheRunningWindowBackAndEnds) {
  testsupport::StartedProgram first;
  StartBridge(&first);
  // The same options, so the second start looks in the first one's runtime directory.
  const auto second = testsupport::RunProgram(BuiltProgram("hollisand"), {}, m_options);
  EXPECT_EQ(second.exitCode, 0) << testing::PrintToString(second);
  EXPECT_NE(second.out.find("already running"), std::string::npos) << second.out;
  // Signal 0 only tests that the process still exists.
  EXPECT_EQ(kill(first.pid(), 0), 0) << "the first one goes on";
  kill(first.pid(), SIGTERM);
  first.Finish();
}

TEST_F(HollisandProgramTest, EndsCleanlyOnEachSignalAndAKilledOneLeavesNothingForTheNext) {
  // Starting from none, every object counted later is this test's.
  ASSERT_EQ(ObjectCount(), 0);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    testsupport::StartedProgram bridge;
    StartBridge(&bridge);
    ASSERT_EQ(kill(bridge.pid(), signal), 0);
    const auto result = bridge.Finish();
    // Each bridge must end by the signal it got, after removing its objects.
    EXPECT_EQ(result.signal, signal) << testing::PrintToString(result);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(ObjectCount(), 0) << "after signal " << signal;
  }

  testsupport::StartedProgram killed;
  StartBridge(&killed);
  ASSERT_EQ(kill(killed.pid(), SIGKILL), 0);
  killed.Finish();
  ASSERT_GE(ObjectCount(), 5) << "a killed bridge cannot clean up";
  testsupport::StartedProgram next;
  StartBridge(&next);
  kill(next.pid(), SIGTERM);
  next.Finish();
  EXPECT_EQ(ObjectCount(), 0) << "the next bridge took over what the killed one left";
}

}  // namespace
