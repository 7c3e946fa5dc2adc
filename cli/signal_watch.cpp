/*
 * Routes SIGINT, SIGTERM and SIGHUP to a watcher thread instead of signal handlers. The
 * constructor blocks them; Start opens a signalfd and two eventfds and starts Watch. Watch polls
 * the signalfd and the stop eventfd; the first signal is recorded, m_raisedFd is written and the
 * callback runs, while a later one exits at once. Stop wakes and joins the watcher, and
 * EndBySignal re-raises the recorded signal with its default action so the process ends by it.
 */
#include "cli/signal_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace cli {
namespace {

sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Adds 1 to the eventfd counter, retrying when interrupted; other write errors are ignored.
void Signal(int fd) {
  const uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// Resetting to -1 makes repeated calls harmless.
void CloseFd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

}  // namespace

SignalWatch::SignalWatch() {
  const sigset_t set = WatchedSignals();
  // While blocked, the signals stay pending for the signalfd instead of taking their default
  // action.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatch::~SignalWatch() {
  // The watcher polls these descriptors, so it is joined before they close.
  Stop();
  CloseFd(&m_signalFd);
  CloseFd(&m_raisedFd);
  CloseFd(&m_stopFd);
}

bool SignalWatch::Start(std::function<void()> onSignal) {
  const sigset_t set = WatchedSignals();
  m_signalFd = signalfd(-1, &set, SFD_CLOEXEC);
  m_raisedFd = eventfd(0, EFD_CLOEXEC);
  m_stopFd = eventfd(0, EFD_CLOEXEC);
  if (m_signalFd < 0 || m_raisedFd < 0 || m_stopFd < 0) {
    CloseFd(&m_signalFd);
    CloseFd(&m_raisedFd);
    CloseFd(&m_stopFd);
    // Unblocking gives the signals back their default action.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return false;
  }
  m_onSignal = std::move(onSignal);
  // The callback is stored before the thread starts, so the watcher always sees it.
  m_watcher = std::thread([this] { Watch(); });
  return true;
}

void SignalWatch::Stop() {
  // Does nothing if the watcher was never started or was already joined.
  if (!m_watcher.joinable()) return;
  Signal(m_stopFd);
  m_watcher.join();
}

void SignalWatch::Watch() {
  for (;;) {
    pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // If a stop and a signal are both ready, the stop wins.
    if ((fds[1].revents & POLLIN) != 0) return;
    signalfd_siginfo info{};
    // An incomplete read is skipped, and polling continues.
    if (::read(m_signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    const int signo = static_cast<int>(info.ssi_signo);
    int none = 0;
    // Only the first signal swaps 0 for its number; any later one, even the same signal, fails.
    // SIGINT (2) gives status 130.
    if (!m_raised.compare_exchange_strong(none, signo)) {
      std::_Exit(128 + signo);  // asked again while the cleanup runs
    }
    Signal(m_raisedFd);
    // The callback runs on the watcher thread, and the loop keeps watching for a second signal.
    if (m_onSignal) m_onSignal();
  }
}

void SignalWatch::EndBySignal() {
  // Read before Stop.
  const int signo = m_raised.load();
  Stop();
  // Restores the default action so the raised signal ends the process.
  std::signal(signo, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  ::raise(signo);  // pending until unblocked
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  // Status 128+signo, matching how a shell reports a signal.
  std::_Exit(128 + signo);  // only if the signal did not end us
}

}  // namespace cli
