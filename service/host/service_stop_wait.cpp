/*
 * Gathers the service's wake-ups onto two descriptors: a signalfd for SIGTERM, SIGINT and SIGHUP,
 * and an eventfd that Kill raises from any thread. Wait polls both and turns readiness into a Wake
 * value, and the destructor closes whichever descriptor was opened.
 */
#include "service/host/service_stop_wait.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

CServiceStopWait::~CServiceStopWait() {
  if (m_signalFd >= 0) ::close(m_signalFd);
  if (m_killFd >= 0) ::close(m_killFd);
}

bool CServiceStopWait::RegisterStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  // The signals must be blocked, or SIGTERM's default action would end the process before signalfd
  // could report it.
  if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return false;
  m_signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
  return m_signalFd >= 0;
}

bool CServiceStopWait::CreateKillEvent() {
  m_killFd = ::eventfd(0, EFD_CLOEXEC);
  return m_killFd >= 0;
}

void CServiceStopWait::Kill() {
  const std::uint64_t one = 1;
  // A write interrupted by a signal is retried; the counter only adds up, so a second kill still
  // leaves the descriptor readable.
  while (::write(m_killFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

CServiceStopWait::Wake CServiceStopWait::Wait() {
  for (;;) {
    pollfd fds[2] = {{m_killFd, POLLIN, 0}, {m_signalFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return Wake::Failed;
    }
    // The kill event wins: once the service is over, a late signal changes nothing.
    if ((fds[0].revents & POLLIN) != 0) return Wake::Killed;
    if ((fds[1].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (::read(m_signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        return info.ssi_signo == SIGHUP ? Wake::Reload : Wake::StopControl;
      }
    }
  }
}
