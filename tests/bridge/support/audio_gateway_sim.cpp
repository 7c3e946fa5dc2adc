/*
 * Simulates the phone end of a hands-free AT link on a file descriptor. The socket notifier calls
 * OnReadable, which splits incoming bytes into commands, records each one and, unless silenced,
 * passes it to Answer, which replies through SendLine. SendLine frames each reply and either
 * writes it at once or, while holding, keeps it in m_held until SendHeld flushes it.
 * WaitForCommand pumps the event loop through PumpUntil.
 */
#include "audio_gateway_sim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

AudioGatewaySim::AudioGatewaySim(int fd, unsigned features)
    : m_fd(fd), m_notifier(fd, QSocketNotifier::Read), m_features(features) {
  connect(&m_notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
}

AudioGatewaySim::~AudioGatewaySim() { Close(); }

void AudioGatewaySim::Close() {
  // A second call, including the one from the destructor, returns at this check.
  if (m_fd < 0) return;
  m_notifier.setEnabled(false);
  ::close(m_fd);
  m_fd = -1;
}

void AudioGatewaySim::SendLine(const std::string& line) {
  // Each line goes out as CR LF, the text, then CR LF, so "OK" becomes the six bytes \r\nOK\r\n.
  const std::string framed = "\r\n" + line + "\r\n";
  if (m_holding) {
    m_held += framed;
    return;
  }
  Write(framed);
}

void AudioGatewaySim::SendHeld() {
  m_holding = false;
  Write(m_held);
  m_held.clear();
}

void AudioGatewaySim::Write(const std::string& framed) {
  if (m_fd < 0) return;
  ssize_t written = ::send(m_fd, framed.data(), framed.size(), MSG_NOSIGNAL);
  // A descriptor that is not a socket makes send fail with ENOTSOCK, so it is retried with plain
  // write.
  if (written < 0 && errno == ENOTSOCK) written = ::write(m_fd, framed.data(), framed.size());
  // Any other failure closes the descriptor, after which every later write is dropped.
  if (written < 0) Close();
}

void AudioGatewaySim::Indicator(int index, int value) {
  SendLine("+CIEV: " + std::to_string(index) + "," + std::to_string(value));
}

void AudioGatewaySim::Ring(const std::string& number, const std::string& name) {
  m_ringing = true;
  Indicator(kCallSetupIndex, 1);
  SendLine("RING");
  SendLine("+CLIP: \"" + number + "\",145,,,\"" + name + "\"");
}

void AudioGatewaySim::RemoteAnswers() {
  Indicator(kCallIndex, 1);
  Indicator(kCallSetupIndex, 0);
}

void AudioGatewaySim::RemoteHangsUp() {
  Indicator(kCallIndex, 0);
  Indicator(kCallSetupIndex, 0);
  m_ringing = false;
}

bool AudioGatewaySim::WaitForCommand(const std::string& prefix, std::chrono::milliseconds timeout) {
  return PumpUntil(
      [&] {
        for (const std::string& command : m_commands) {
          // Prefix match over every command received so far, so one that arrived before the wait
          // began also counts.
          if (command.rfind(prefix, 0) == 0) return true;
        }
        return false;
      },
      timeout);
}

void AudioGatewaySim::OnReadable() {
  char buffer[512];
  const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
  // End of stream or a read error closes the descriptor.
  if (got <= 0) return Close();
  for (ssize_t i = 0; i < got; ++i) {
    // CR and LF both end a command and empty lines are skipped, so AT\r\n gives one command; a
    // partial command stays in m_pending until a later read brings its terminator.
    if (buffer[i] == '\r' || buffer[i] == '\n') {
      if (!m_pending.empty()) {
        m_commands.push_back(m_pending);
        // Commands are recorded even while silent, so waits still see them.
        if (!m_silent) Answer(m_pending);
      }
      m_pending.clear();
    } else {
      m_pending.push_back(buffer[i]);
    }
  }
}

bool AudioGatewaySim::Refused(const std::string& command) const {
  for (const std::string& prefix : m_refused) {
    if (command.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

void AudioGatewaySim::Answer(const std::string& command) {
  // A refused prefix gets ERROR only, without the trailing OK.
  if (Refused(command)) return SendLine("ERROR");
  if (command.rfind("AT+BRSF=", 0) == 0) {
    SendLine("+BRSF: " + std::to_string(m_features));
  } else if (command == "AT+CIND=?") {
    SendLine("+CIND: (\"call\",(0,1)),(\"callsetup\",(0-3)),(\"service\",(0,1)),(\"signal\",(0-5)),"
             "(\"roam\",(0,1)),(\"battchg\",(0-5)),(\"callheld\",(0-2))");
  } else if (command == "AT+CIND?") {
    SendLine("+CIND: 0,0,1,4,0,3,0");
  } else if (command == "AT+CHLD=?") {
    SendLine("+CHLD: (0,1,2,3)");
  } else if (command == "AT+COPS?") {
    SendLine("+COPS: 0,0,\"Zentanet\"");
  } else if (command == "AT+CGMI") {
    SendLine("Beispielfon AG");
  } else if (command == "AT+CGMM") {
    SendLine("BF 7");
  } else if (command.rfind("ATD", 0) == 0) {
    SendLine("OK");
    // Returning here sends a single OK, followed by the indicator change, instead of reaching the
    // trailing OK.
    return Indicator(kCallSetupIndex, 2);
  } else if (command == "ATA") {
    SendLine("OK");
    m_ringing = false;
    return RemoteAnswers();
  } else if (command == "AT+CHUP") {
    SendLine("OK");
    return RemoteHangsUp();
  }
  // Query replies above are followed by OK, and any unknown command is acknowledged with OK alone.
  SendLine("OK");
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // done is checked before the clock, so a condition that already holds returns true even with a
    // zero timeout; each pass processes events for at most 10 ms.
    if (clock.elapsed() >= timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}
