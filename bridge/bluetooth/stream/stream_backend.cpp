/*
 * Stands in for a Bluetooth backend by opening a local Unix socket or terminal device at m_path
 * and handing the descriptor to a HandsFreeConnection. That object keeps the connection state and
 * carries out the call and audio commands. Radio, address and service setters accept anything but
 * an empty address. Discovery and connect outcomes are posted to the event loop, so they arrive
 * after the call has returned, as a radio's would.
 */
#include "bridge/bluetooth/stream/stream_backend.h"

#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <QTimer>

#include "bridge/bluetooth/bluetooth_errors.h"

StreamBackend::StreamBackend(std::string path) : m_path(std::move(path)) {}

void StreamBackend::SetEvents(IBluetoothEvents* events) {
  m_events = events;
  m_connection.SetEvents(events);
}

int StreamBackend::Load() {
  m_loaded = true;
  return bluetooth::kSuccess;
}

void StreamBackend::Unload() {
  m_connection.End(bluetooth::kSuccess);
  m_loaded = false;
}

int StreamBackend::EnumRadios(std::vector<BluetoothRadio>* radios) {
  if (!m_loaded) return bluetooth::kErrorNotLoaded;
  // Exactly one radio, with index -1 and an all-zero address.
  radios->assign(1, BluetoothRadio{-1, QStringLiteral("Teststrom"), QStringLiteral("00:00:00:00:00:00")});
  return bluetooth::kSuccess;
}

int StreamBackend::Discovery(const BluetoothRadio&, int) {
  if (!m_loaded) return bluetooth::kErrorNotLoaded;
  // Posted with a zero delay, so the caller sees the success return before the started and
  // complete events. The device list is always empty.
  QTimer::singleShot(0, this, [this] {
    if (m_events == nullptr) return;
    m_events->OnDiscoveryStarted();
    m_events->OnDiscoveryComplete({}, bluetooth::kSuccess);
  });
  return bluetooth::kSuccess;
}

int StreamBackend::SetRadio(const BluetoothRadio&) { return bluetooth::kSuccess; }

int StreamBackend::SetAddress(const QString& address) {
  return address.isEmpty() ? bluetooth::kErrorInvalidArgument : bluetooth::kSuccess;
}

int StreamBackend::SetService(const QString&) { return bluetooth::kSuccess; }

int StreamBackend::OpenStream() const {
  struct stat info {};
  // A missing path makes the connect fail later as not reachable.
  if (::stat(m_path.c_str(), &info) != 0) return -1;
  if (S_ISSOCK(info.st_mode)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so the path needs at least one byte less than
    // the array.
    if (m_path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  const int fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  termios settings{};
  // tcgetattr fails on anything that is not a terminal. Such a descriptor is used as it is; a
  // terminal is switched to raw mode so AT lines pass unaltered.
  if (fd >= 0 && ::tcgetattr(fd, &settings) == 0) {
    cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
  }
  return fd;
}

int StreamBackend::Connect() {
  if (!m_loaded) return bluetooth::kErrorNotLoaded;
  if (m_connection.State() != ClientState::kDisconnected) return bluetooth::kErrorBusy;
  // Marked connecting before the open, so a second Connect in the meantime gets kErrorBusy.
  m_connection.SetConnecting();
  const int fd = OpenStream();
  // The outcome comes as an event, as it would from a radio.
  QTimer::singleShot(0, this, [this, fd] {
    // A failed open turns into a not-reachable connect failure, delivered through the connection's
    // events.
    if (fd < 0) return m_connection.Fail(bluetooth::kErrorNotReachable);
    m_connection.Begin(fd);
  });
  return bluetooth::kSuccess;
}

int StreamBackend::Disconnect() {
  if (m_connection.State() == ClientState::kDisconnected) return bluetooth::kErrorNotConnected;
  m_connection.End(bluetooth::kSuccess);
  return bluetooth::kSuccess;
}
