#include "common/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool CTraceFile::Append(const std::string& path, const std::string& line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_fd >= 0) {
    struct stat info {};
    // A deleted file would swallow every later line unseen.
    if (m_path.View() != path || ::fstat(m_fd, &info) != 0 || info.st_nlink == 0) CloseLocked();
  }
  if (m_fd < 0 && !OpenLocked(path)) return false;
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(m_fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

void CTraceFile::Close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  CloseLocked();
}

void CTraceFile::CloseLocked() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_path.Clear();
}

bool CTraceFile::OpenLocked(const std::string& path) {
  if (path.size() > m_path.Capacity()) return false;
  // O_NONBLOCK keeps a planted FIFO from stalling the open; it is refused below.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat info {};
  const bool ours =
      ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
  // A file of ours from an earlier, laxer run is closed to others too.
  if (!ours || ((info.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)) {
    ::close(fd);
    return false;
  }
  m_fd = fd;
  m_path.Assign(path);
  return true;
}
