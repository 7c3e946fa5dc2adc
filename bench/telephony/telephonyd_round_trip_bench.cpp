// The cost of the daemon's hop: lineGetCallStatus on a connected call of the
// test provider, in-process and through telephonyd, against an empty round
// trip over a Unix stream socket to an echoing process, all in one run.
// Prints the medians and how many bare round trips the hop costs (the aim:
// no more than 3).
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "telephony/tapi_application.h"
#include "telephony/telephony_socket.h"

// posix_spawn needs the process environment, so the daemon inherits the variables main has set by
// then, including ZENTAVRIX_TELEPHONY=embedded.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Each measurement times this many calls and keeps their median.
constexpr int kRounds = 5000;

// Times each call on its own with the steady clock, then sorts. For 5000 rounds it returns element
// 2500, the upper of the two middle values. A single failed call gives -1 for the whole
// measurement, which main rejects.
double MedianMicros(const std::function<bool()>& once) {
  std::vector<double> micros;
  micros.reserve(kRounds);
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    if (!once()) return -1;
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  return micros[micros.size() / 2];
}

// An empty round trip: 16 bytes to another process that sends them back,
// as the daemon is another process.
double BareRoundTrip() {
  int fds[2];
  // CLOEXEC keeps the pair from leaking into the daemon spawned later.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
  // The child echoes every 16 bytes. Its loop ends when recv sees end of stream because the parent
  // closed its end, or when a send fails.
  const pid_t echo = fork();
  if (echo == 0) {
    close(fds[0]);
    char buffer[16];
    // MSG_WAITALL makes recv return only after all 16 bytes have arrived, so each round trip moves
    // one whole block.
    while (recv(fds[1], buffer, sizeof(buffer), MSG_WAITALL) == static_cast<ssize_t>(sizeof(buffer))) {
      if (send(fds[1], buffer, sizeof(buffer), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(buffer))) break;
    }
    // _exit leaves the parent's atexit handlers and stdio buffers alone.
    _exit(0);
  }
  // The parent drops its copy of the child's end, so the child's recv reaches end of stream once
  // fds[0] is closed.
  close(fds[1]);
  if (echo < 0) {
    close(fds[0]);
    return -1;
  }
  char buffer[16] = {};
  const double median = MedianMicros([&] {
    return send(fds[0], buffer, sizeof(buffer), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(buffer)) &&
           recv(fds[0], buffer, sizeof(buffer), MSG_WAITALL) == static_cast<ssize_t>(sizeof(buffer));
  });
  // Closing this end ends the echo loop; waitpid then reaps the child.
  close(fds[0]);
  waitpid(echo, nullptr, 0);
  return median;
}

// lineGetCallStatus on a connected call, with the host ZENTAVRIX_TELEPHONY names.
double CallStatusRoundTrip() {
  HLINEAPP app = 0;
  DWORD devices = 0;
  DWORD version = TAPI_CURRENT_VERSION;
  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof(params);
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  // USEEVENT makes the call state arrive through lineGetMessage below; device 0 must exist.
  if (lineInitializeExA(&app, nullptr, nullptr, "bench", &devices, &version, &params) != 0) return -1;
  HLINE line = 0;
  HCALL call = 0;
  double median = -1;
  // lineMakeCallA works asynchronously and returns a positive request id when it is accepted,
  // which is why the test is > 0.
  if (devices > 0 && lineOpenA(app, 0, &line, 0x00020000, 0, 0, LINECALLPRIVILEGE_OWNER,
                               LINEMEDIAMODE_INTERACTIVEVOICE, nullptr) == 0 &&
      lineMakeCallA(line, &call, "5550100", 0, nullptr) > 0) {
    LINEMESSAGE message{};
    // Waits up to 5 s per message for the call to be connected. A timeout also ends the loop, and
    // a call that is not connected then fails the state check in the timed loop.
    while (lineGetMessage(app, &message, 5000) == 0 &&
           !(message.dwMessageID == LINE_CALLSTATE && message.dwParam1 == LINECALLSTATE_CONNECTED)) {
    }
    LINECALLSTATUS status{};
    median = MedianMicros([&] {
      // dwTotalSize is set again before every call, as the structure is reused.
      status.dwTotalSize = sizeof(status);
      // A call that has left the connected state counts as a failure, not as a fast round trip.
      return lineGetCallStatus(call, &status) == 0 && status.dwCallState == LINECALLSTATE_CONNECTED;
    });
  }
  lineShutdown(app);
  return median;
}

// Spawns the daemon and polls its socket every 10 ms, up to 500 times (about 5 s). If it never
// answers, the daemon is killed and reaped, and -1 is returned.
pid_t StartDaemon() {
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>(ZENTAVRIX_BENCH_TELEPHONYD), nullptr};
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return -1;
  for (int tries = 0; tries < 500; ++tries) {
    const int fd = telephony::ConnectTelephonySocket();
    if (fd >= 0) {
      // The probe only shows that the daemon listens and is closed at once.
      close(fd);
      return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace

int main() {
  // mkdtemp replaces the X's in place, giving each run a fresh root.
  char folder[] = "/tmp/zentavrix-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  // The root is always overwritten; the module path keeps any value already set.
  setenv("ZENTAVRIX_ROOT", folder, 1);
  setenv("ZENTAVRIX_MODULE_PATH", ZENTAVRIX_BENCH_MODULE_DIR, 0);
  setenv("TEST_PROVIDER_NO_DELAY", "1", 1);  // the provider's own time is not measured
  DWORD id = 0;
  // The provider is added once in the fresh root, and both the embedded and the daemon
  // measurements use it.
  if (lineAddProvider("test_provider.tsp", nullptr, &id) != 0) {
    std::fprintf(stderr, "the test provider cannot be added from %s\n", ZENTAVRIX_BENCH_MODULE_DIR);
    return 1;
  }
  const double bare = BareRoundTrip();
  // Each measurement reads ZENTAVRIX_TELEPHONY, so it is set just before that measurement.
  setenv("ZENTAVRIX_TELEPHONY", "embedded", 1);
  const double embedded = CallStatusRoundTrip();
  double daemon = -1;
  if (const pid_t pid = StartDaemon(); pid > 0) {
    setenv("ZENTAVRIX_TELEPHONY", "server", 1);
    daemon = CallStatusRoundTrip();
    // The daemon is stopped and reaped before its root folder is removed.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  // The folder is removed before the result check, so a failed run leaves nothing behind.
  std::filesystem::remove_all(folder);
  if (bare <= 0 || embedded <= 0 || daemon <= 0) {
    std::fprintf(stderr, "a measurement failed (bare %.1f, embedded %.1f, daemon %.1f)\n", bare, embedded, daemon);
    return 1;
  }
  std::printf("bare Unix-socket round trip: p50 %.1f us\n", bare);
  std::printf("lineGetCallStatus embedded: p50 %.1f us\n", embedded);
  std::printf("lineGetCallStatus through telephonyd: p50 %.1f us\n", daemon);
  std::printf("through telephonyd: %.2fx embedded\n", daemon / embedded);
  // The hop is the daemon time minus the embedded time, counted in bare round trips: with 30 us,
  // 10 us and 8 us this gives (30 − 10) / 8 = 2.50x.
  std::printf("daemon hop: %.2fx bare round trip (aim: at most 3)\n", (daemon - embedded) / bare);
  return 0;
}
