/*
 * Opens the kernel's SCO sockets for the audio link. Each socket is non-blocking and
 * close-on-exec, and BoundSocket binds it to the local adapter. BoundSocket applies the
 * transparent voice setting only when SetTransparent has turned it on. Failures return a negative
 * errno, except in ConnectError, which returns a positive one.
 */
#include "bridge/bluetooth/sco/kernel_sco_socket_factory.h"

#include <cerrno>
#include <unistd.h>

#include "bridge/bluetooth/sco/bluetooth_address.h"

namespace {

// A socket bound to adapter `local` with the voice setting, or -errno.
int BoundSocket(const QString& local, bool transparent) {
  const auto address = sco::ParseDeviceAddress(local);
  // A malformed adapter text fails before any socket exists; an empty one binds to any adapter.
  if (!address) return -EINVAL;
  const int fd = ::socket(AF_BLUETOOTH, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, sco::kProtocolSco);
  if (fd < 0) return -errno;
  const sco::SocketAddress bound{AF_BLUETOOTH, *address};
  const sco::VoiceSetting voice{transparent ? sco::kVoiceTransparent : sco::kVoiceCvsd16Bit};
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
      (transparent && ::setsockopt(fd, sco::kSolBluetooth, sco::kOptionVoice, &voice, sizeof voice) != 0)) {
    const int error = errno;
    ::close(fd);
    return -error;
  }
  return fd;
}

}  // namespace

int KernelScoSocketFactory::Connect(const QString& local, const QString& remote) {
  const auto address = sco::ParseDeviceAddress(remote);
  // An empty remote would parse as the all-zero any-adapter address, so it is refused here.
  if (!address || remote.isEmpty()) return -EINVAL;
  const int fd = BoundSocket(local, m_transparent);
  if (fd < 0) return fd;
  const sco::SocketAddress peer{AF_BLUETOOTH, *address};
  // On a non-blocking socket, EINPROGRESS means the connect goes on; ConnectError reports its
  // outcome later.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 && errno != EINPROGRESS) {
    const int error = errno;
    ::close(fd);
    return -error;
  }
  return fd;
}

int KernelScoSocketFactory::ConnectError(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  // Returns the pending error as a positive errno, or 0 once connected.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

int KernelScoSocketFactory::Listen(const QString& local) {
  const int fd = BoundSocket(local, m_transparent);
  if (fd < 0) return fd;
  // A backlog of 1 admits one pending audio link at a time.
  if (::listen(fd, 1) != 0) {
    const int error = errno;
    ::close(fd);
    return -error;
  }
  return fd;
}

int KernelScoSocketFactory::Accept(int listener, QString* peer) {
  sco::SocketAddress address{};
  socklen_t size = sizeof address;
  const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return -errno;
  *peer = sco::FormatDeviceAddress(address.Device);
  return fd;
}

bool KernelScoSocketFactory::CanCarryTransparent(const QString& local) {
  // The kernel refuses the transparent setting on an adapter without it.
  const int fd = BoundSocket(local, true);
  // A probe only: the socket is closed at once.
  if (fd < 0) return false;
  ::close(fd);
  return true;
}
