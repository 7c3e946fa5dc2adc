#include "bridge/bluetooth/sco/sco_audio_link.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "bridge/bluetooth/bluetooth_errors.h"
#include "common/trace_log.h"

namespace {

// Sound packets are small (tens of bytes); a bound on the packets dropped
// per wake keeps a busy link from starving the window.
constexpr int kMaxPacketsPerWake = 64;

int ErrorFromErrno(int error) {
  const bool unsupported = error == EAFNOSUPPORT || error == EPROTONOSUPPORT || error == ESOCKTNOSUPPORT;
  return unsupported ? bluetooth::kErrorAudioNotSupported : bluetooth::kErrorAudioUnavailable;
}

// Notifiers may be retired from their own signal, so they go later.
void Retire(QPointer<QSocketNotifier>& notifier) {
  if (notifier) {
    notifier->setEnabled(false);
    notifier->deleteLater();
  }
  notifier = nullptr;
}

}  // namespace

ScoAudioLink::ScoAudioLink(IScoSocketFactory* sockets) : m_sockets(sockets) {}

ScoAudioLink::~ScoAudioLink() {
  m_events = nullptr;
  Close();
}

int ScoAudioLink::Open(const QString& local, const QString& remote) {
  Close();
  m_open = true;
  m_local = local;
  m_remote = remote;
  const int fd = m_sockets->Listen(local);
  if (fd < 0) {
    TraceStream(WARNING) << "Audio links of the phone cannot be taken: " << std::strerror(-fd) << std::endl;
    return ErrorFromErrno(-fd);
  }
  m_listener = fd;
  m_listenNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(m_listenNotifier, &QSocketNotifier::activated, this, [this] { OnIncoming(); });
  return bluetooth::kSuccess;
}

void ScoAudioLink::Close() {
  Disconnect();
  Retire(m_listenNotifier);
  if (m_listener >= 0) ::close(m_listener);
  m_listener = -1;
  m_open = false;
}

int ScoAudioLink::Connect() {
  if (!m_open) return bluetooth::kErrorNotConnected;
  if (m_state != State::kIdle) return bluetooth::kSuccess;
  const int fd = m_sockets->Connect(m_local, m_remote);
  if (fd < 0) {
    TraceStream(ERROR) << "Audio link to " << m_remote.toStdString() << " not possible: " << std::strerror(-fd)
                       << std::endl;
    return ErrorFromErrno(-fd);
  }
  m_state = State::kConnecting;
  m_fd = fd;
  m_notifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnConnectFinished(); });
  return bluetooth::kSuccess;
}

void ScoAudioLink::Disconnect() {
  const bool wasUp = m_state == State::kConnected;
  DropLink();
  if (wasUp && m_events) m_events->OnAudioDisconnect();
}

void ScoAudioLink::DropLink() {
  Retire(m_notifier);
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_state = State::kIdle;
}

void ScoAudioLink::OnConnectFinished() {
  if (m_state != State::kConnecting) return;
  const int fd = m_fd;
  const int error = m_sockets->ConnectError(fd);
  Retire(m_notifier);
  if (error != 0) {
    TraceStream(ERROR) << "Audio link to " << m_remote.toStdString() << " failed: " << std::strerror(error)
                       << std::endl;
    DropLink();
    if (m_events) m_events->OnCommandFailed(QStringLiteral("Audio"), bluetooth::kErrorAudioUnavailable);
    return;
  }
  m_fd = -1;
  Up(fd);
}

void ScoAudioLink::OnIncoming() {
  QString peer;
  const int fd = m_sockets->Accept(m_listener, &peer);
  if (fd < 0) return;  // gone again before we took it
  if (peer.compare(m_remote, Qt::CaseInsensitive) != 0 || m_state == State::kConnected) {
    TraceStream(WARNING) << "Audio link from " << peer.toStdString() << " refused" << std::endl;
    ::close(fd);
    return;
  }
  DropLink();  // the phone's link replaces one we were still making
  Up(fd);
}

void ScoAudioLink::Up(int fd) {
  m_fd = fd;
  m_state = State::kConnected;
  m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
  if (m_events) m_events->OnAudioConnect();
}

void ScoAudioLink::OnReadable() {
  char packet[512];
  for (int i = 0; i < kMaxPacketsPerWake && m_state == State::kConnected; ++i) {
    const ssize_t got = ::recv(m_fd, packet, sizeof packet, MSG_DONTWAIT);
    if (got > 0) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got < 0 && errno == EINTR) continue;
    return Disconnect();  // the phone ended it, or the radio link is gone
  }
}
