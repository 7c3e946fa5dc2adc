/*
 * Locates telephonyd's Unix socket under the system root, connects to it, and moves bytes over it:
 * SendAll loops until a whole buffer is written, and FrameInput::Read feeds received chunks to a
 * FrameSplitter until it yields a frame.
 */
#include "telephony/telephony_socket.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/system_root.h"

namespace telephony {

std::filesystem::path TelephonySocketPath() {
  return platform::SystemRoot() / "run" / "zentavrix" / "telephony.sock";
}

int ConnectTelephonySocket() {
  const std::string path = TelephonySocketPath().string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The test uses >= so that the terminating NUL, copied by the memcpy below, always fits in
  // sun_path.
  if (path.size() >= sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    // errno is saved because close may overwrite it, and callers read the connect error.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  // An empty buffer reports false, so an oversized frame, which FrameWriter::Bytes returns as
  // empty, counts as a failed send.
  return !bytes.empty();
}

FrameInput::Result FrameInput::Read(std::vector<uint8_t>* body) {
  uint8_t chunk[16384];
  for (;;) {
    // Frames already buffered are handed out before any recv, so one read can serve several calls.
    switch (m_splitter.Next(body)) {
      case wire::FrameSplitter::Result::Frame:
        return Result::Frame;
      case wire::FrameSplitter::Result::Malformed:
        return Result::Malformed;
      case wire::FrameSplitter::Result::NeedMore:
        break;
    }
    const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return Result::Closed;
    }
    m_splitter.Feed(chunk, static_cast<size_t>(n));
  }
}

}  // namespace telephony
