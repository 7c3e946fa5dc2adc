/*
 * Runs one SCO audio link on sockets from IScoSocketFactory, driven by QSocketNotifiers on the
 * event loop. Open starts a listener that leads to OnIncoming, and Connect starts an outgoing
 * socket that leads to OnConnectFinished. Both paths end in Up, which watches the socket for
 * OnReadable and, when sound is enabled, starts a CallSound. m_state, m_fd and m_notifier describe
 * the single link, and DropLink returns all three to idle. Codec, volumes and sound devices
 * outlive each link, so every new CallSound starts with them.
 */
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
// Larger than any audio link's packet: a larger one arrives cut and is
// dropped as a packet of the wrong size.
constexpr size_t kMaxPacketBytes = 1024;

// Takes a positive errno. The three "not supported" errors for family, protocol or socket type
// mean the system has no Bluetooth audio sockets, so EAFNOSUPPORT gives kErrorAudioNotSupported;
// any other errno, such as ECONNREFUSED, gives kErrorAudioUnavailable.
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
  // Cleared before Close, so tearing down a standing link reports no OnAudioDisconnect during
  // destruction.
  m_events = nullptr;
  Close();
}

int ScoAudioLink::Open(const QString& local, const QString& remote) {
  Close();
  // Set before Listen is tried, so a failed listener still leaves the object open and Connect
  // usable. Only Close clears it.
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
  // A connect in progress and a standing link both count as success, so repeated calls never start
  // a second socket.
  if (m_state != State::kIdle) return bluetooth::kSuccess;
  const int fd = m_sockets->Connect(m_local, m_remote);
  if (fd < 0) {
    TraceStream(ERROR) << "Audio link to " << m_remote.toStdString() << " not possible: " << std::strerror(-fd)
                       << std::endl;
    return ErrorFromErrno(-fd);
  }
  m_state = State::kConnecting;
  m_fd = fd;
  // A non-blocking connect signals its end by turning writable. OnConnectFinished then asks
  // ConnectError how it ended.
  m_notifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnConnectFinished(); });
  return bluetooth::kSuccess;
}

void ScoAudioLink::Disconnect() {
  // Read before DropLink, which always sets the state to idle. Only a standing link is reported; a
  // connect in progress ends without any event.
  const bool wasUp = m_state == State::kConnected;
  DropLink();
  if (wasUp && m_events) m_events->OnAudioDisconnect();
}

void ScoAudioLink::EnableSound(const SoundDevices& devices, const std::string& streamName) {
  m_soundDevices = devices;
  m_streamName = streamName;
}

void ScoAudioLink::SetVolume(bool speaker, int level) {
  (speaker ? m_speakerLevel : m_micLevel) = level;
  if (!m_sound) return;
  speaker ? m_sound->SetSpeakerVolume(level) : m_sound->SetMicVolume(level);
}

void ScoAudioLink::OnSoundServer(bool up) {
  if (!m_events) return;
  if (!up) {
    // Remembered so that the "back" note follows only a loss within the same link. DropLink clears
    // it.
    m_soundLost = true;
    m_events->OnSoundNote(QStringLiteral("Audio: Soundserver nicht erreichbar, Ton verloren"));
  } else if (m_soundLost) {
    m_soundLost = false;
    m_events->OnSoundNote(QStringLiteral("Audio: Soundserver wieder da"));
  }
  m_events->OnSoundServer(up);
}

void ScoAudioLink::OnSoundNote(const QString& text) {
  if (m_events) m_events->OnSoundNote(text);
}

void ScoAudioLink::OnDesktopVolume(bool speaker, int level) {
  (speaker ? m_speakerLevel : m_micLevel) = level;
  if (m_onDesktopVolume) m_onDesktopVolume(speaker, level);
}

void ScoAudioLink::DropLink() {
  m_sound.reset();
  m_soundLost = false;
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
  // Links from any peer other than m_remote (compared ignoring letter case) are closed at once,
  // and so is any link that arrives while one already stands.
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
  // Without enabled sound the link still stands, and OnReadable reads its packets and drops them.
  if (m_soundDevices) {
    m_sound = std::make_unique<CallSound>(m_codec, *m_soundDevices, m_streamName, this);
    m_sound->SetSpeakerVolume(m_speakerLevel);
    m_sound->SetMicVolume(m_micLevel);
    m_sound->Start();
  }
  if (m_events) m_events->OnAudioConnect();
}

void ScoAudioLink::OnReadable() {
  uint8_t packet[kMaxPacketBytes];
  std::string reply;
  // The state check ends the loop as soon as the link is no longer up. If data remains after the
  // bound, the notifier fires again.
  for (int i = 0; i < kMaxPacketsPerWake && m_state == State::kConnected; ++i) {
    const ssize_t got = ::recv(m_fd, packet, sizeof packet, MSG_DONTWAIT);
    if (got > 0) {
      if (!m_sound) continue;
      m_sound->OnPacket(packet, static_cast<size_t>(got), &reply);
      // A link that cannot take the answer now loses it: the next packet
      // brings the next one, and waiting would only add delay.
      if (!reply.empty()) ::send(m_fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      continue;
    }
    // Nothing more to read for now, so wait for the next activation.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // An interrupted read is retried, and it counts towards the per-wake bound.
    if (got < 0 && errno == EINTR) continue;
    return Disconnect();  // the phone ended it, or the radio link is gone
  }
}
