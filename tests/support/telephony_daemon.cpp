/*
 * Starts the built telephonyd and polls its socket every 10 ms, up to 1000 times, until a
 * connection succeeds or the process has ended. Stop sends SIGTERM and then waits through
 * StartedProgram::Finish.
 */
#include "support/telephony_daemon.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/temp_root.h"
#include "telephony/telephony_socket.h"

namespace testsupport {

TelephonyDaemon::~TelephonyDaemon() {
  if (m_running) Stop();
}

bool TelephonyDaemon::Start(const std::vector<std::string>& args, const ProgramOptions& options) {
  if (!m_program.Start(BuiltProgram("telephonyd"), args, options)) {
    return false;
  }
  // Set before the wait, so a daemon that never answers is still stopped and reaped by the
  // destructor.
  m_running = true;
  for (int tries = 0; tries < 1000; ++tries) {
    const int fd = telephony::ConnectTelephonySocket();
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    siginfo_t info{};
    // WNOWAIT keeps the child waitable, so Finish can still collect why it ended.
    if (::waitid(P_PID, static_cast<id_t>(m_program.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == m_program.pid()) {
      break;  // it ended: Stop collects why
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

ProgramResult TelephonyDaemon::Stop() {
  m_running = false;
  ::kill(m_program.pid(), SIGTERM);
  return m_program.Finish();
}

}  // namespace testsupport
