// telephonyd with few descriptors left, flooded with connections from the
// test: the connections it cannot take are refused at once (with a Refused
// frame read here from the wire format), it does not spin on them, and once
// the flood is gone a fresh application process is served.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/open_descriptors.h"
#include "support/run_program.h"
#include "support/sanitizer_reports.h"
#include "support/telephony_daemon.h"
#include "support/temp_root.h"
#include "telephony/telephony_socket.h"

namespace {

using namespace std::chrono_literals;

// User and system time the process has used, in clock ticks.
long CpuTicksOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which ends with the last ')'.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);
  }
  return ticks;
}

class TelephonydDescriptorFloodTest : public testsupport::SystemRootTest {};

TEST_F(TelephonydDescriptorFloodTest, ConnectionsPastTheLimitAreRefusedWithoutSpinningAndLaterOnesServed) {
  if (testsupport::kSanitizerNeedsDescriptors) GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
  testsupport::TelephonyDaemon daemon;
  ASSERT_TRUE(daemon.Start());
  // A few descriptors above what it holds now.
  constexpr rlim_t kRoom = 6;
  const rlim_t allowed = testsupport::OpenDescriptorsOf(daemon.pid()) + kRoom;
  const rlimit limit{allowed, allowed};
  ASSERT_EQ(::prlimit(daemon.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

  std::vector<int> flood;
  for (int i = 0; i < 40; ++i) {
    const int fd = telephony::ConnectTelephonySocket();
    ASSERT_GE(fd, 0) << "connection " << i;
    flood.push_back(fd);
  }
  // Every connection it has no room for is refused and closed rather than
  // left waiting (which made accepting spin); room for a few more may come
  // from sessions that ended before the flood.
  const std::size_t mustEnd = flood.size() - kRoom - 2;
  std::vector<std::vector<uint8_t>> received(flood.size());
  std::vector<bool> ended(flood.size(), false);
  std::size_t endedCount = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (endedCount < mustEnd && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> waiting;
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < flood.size(); ++i) {
      if (!ended[i]) {
        waiting.push_back({flood[i], POLLIN, 0});
        index.push_back(i);
      }
    }
    if (::poll(waiting.data(), waiting.size(), 100) <= 0) continue;
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      if (waiting[k].revents == 0) continue;
      uint8_t buffer[256];
      const ssize_t got = ::recv(waiting[k].fd, buffer, sizeof buffer, 0);
      if (got > 0) {
        received[index[k]].insert(received[index[k]].end(), buffer, buffer + got);
      } else {
        ended[index[k]] = true;
        ++endedCount;
      }
    }
  }
  EXPECT_GE(endedCount, mustEnd);
  for (std::size_t i = 0; i < flood.size(); ++i) {
    if (!ended[i]) continue;
    // A frame: its length, then its kind (4: Refused) and the reason.
    EXPECT_GT(received[i].size(), 5u) << "connection " << i;
    if (received[i].size() > 5) {
      EXPECT_EQ(received[i][4], 4) << "connection " << i;
    }
  }

  // With the flood held, it rests: its CPU time over a second stays far
  // below the second a loop around accept would burn.
  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  const long before = CpuTicksOf(daemon.pid());
  std::this_thread::sleep_for(1s);
  EXPECT_LT(CpuTicksOf(daemon.pid()) - before, ticksPerSecond / 2);

  for (int fd : flood) ::close(fd);
  // A fresh application: its first tries may come before the daemon has
  // seen the flood go.
  testsupport::ProgramOptions options;
  options.environment["ZENTAVRIX_TELEPHONY"] = "server";
  testsupport::ProgramResult status;
  for (int attempt = 0; attempt < 50; ++attempt) {
    status = testsupport::RunProgram(testsupport::BuiltProgram("tapictl"), {"status"}, options);
    if (status.exitCode == 0) break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(status.exitCode, 0) << testing::PrintToString(status);
  EXPECT_EQ(status.out, "mode server\napplications 1\n");
  const testsupport::ProgramResult stopped = daemon.Stop();
  EXPECT_EQ(stopped.exitCode, 0) << testing::PrintToString(stopped);
}

}  // namespace
