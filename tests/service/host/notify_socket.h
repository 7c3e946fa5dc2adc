#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace hosttest {

using namespace std::chrono_literals;

// A notify socket of the test's own: receives what the service sends the
// service manager, one datagram per status report.
class NotifySocket {
 public:
  explicit NotifySocket(const std::filesystem::path& path) {
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  }
  ~NotifySocket() { ::close(m_fd); }

  // The next report; empty when none comes within `timeout`.
  std::string Next(std::chrono::milliseconds timeout = 10s) {
    pollfd fd{m_fd, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(timeout.count())) != 1) return {};
    char buffer[4096];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  int m_fd = -1;
};

// What the host reports while it starts and stops, in order.
inline const std::vector<std::string> kStartReports = {
    "STATUS=SERVICE_START_PENDING, CheckPoint 1\nEXTEND_TIMEOUT_USEC=3000000\n",
    "STATUS=SERVICE_START_PENDING, CheckPoint 2\nEXTEND_TIMEOUT_USEC=1000000\n",
    "READY=1\nSTATUS=SERVICE_RUNNING, CheckPoint 3\n",
};
inline const std::vector<std::string> kStopReports = {
    "STOPPING=1\nSTATUS=SERVICE_STOP_PENDING, CheckPoint 1\nEXTEND_TIMEOUT_USEC=15000000\n",
    "STATUS=SERVICE_STOPPED\n",
};

}  // namespace hosttest
