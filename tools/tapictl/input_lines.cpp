/*
 * Hands out lines from an internal buffer and refills it by polling the input and the stop
 * descriptor together. End of input, a failed poll or read, or a readable stop descriptor ends the
 * lines.
 */
#include "input_lines.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tapictl {

std::optional<std::string> InputLines::Next() {
  for (;;) {
    const std::size_t newline = m_buffer.find('\n');
    // A line already buffered is handed out before anything more is read. After the end, an
    // unfinished last line is still returned, in pieces of at most kMaxLine.
    if (newline != std::string::npos || m_buffer.size() >= kMaxLine || (m_end && !m_buffer.empty())) {
      const std::size_t length = newline != std::string::npos ? newline : std::min(m_buffer.size(), kMaxLine);
      std::string line = m_buffer.substr(0, length);
      m_buffer.erase(0, newline != std::string::npos ? newline + 1 : length);
      return line;
    }
    if (m_end) return std::nullopt;
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      m_end = true;
      continue;
    }
    // A stop wins over input that is ready but not yet read.
    if ((fds[1].revents & POLLIN) != 0) return std::nullopt;
    char chunk[4096];
    const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      m_end = true;
      continue;
    }
    m_buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace tapictl
