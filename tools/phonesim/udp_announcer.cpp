/*
 * Sends one datagram over and over to an IPv4 address and port from a platform thread. Start
 * checks the address and makes the socket, then starts a loop that sends, calls `sent`, and waits
 * kInterval until Stop raises the signal.
 */
#include "tools/phonesim/udp_announcer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace phonesim {

bool UdpAnnouncer::Start(const std::string& address, uint16_t port, std::string datagram, std::function<void()> sent,
                         std::string* error) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
    *error = "not an IPv4 address: " + address;
    return false;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("cannot make a UDP socket: ") + std::strerror(errno);
    return false;
  }
  // The socket goes to a shared_ptr whose deleter closes it, so it lives as long as the thread
  // body's copy.
  auto socket = std::shared_ptr<int>(new int(fd), [](int* s) {
    close(*s);
    delete s;
  });
  const uint32_t started = m_thread.Start([socket, target, datagram, sent](const platform::StopSignal& stop) {
    // do-while: the first datagram goes out at once, and the loop ends when WaitFor returns true.
    // `sent` is called after each sendto whatever that returned.
    do {
      sendto(*socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&target),
             sizeof(target));
      if (sent) sent();
    } while (!stop.WaitFor(kInterval));
  });
  if (started != 0) {
    *error = "cannot start the announcement thread";
    return false;
  }
  return true;
}

}  // namespace phonesim
