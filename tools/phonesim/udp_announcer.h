#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/thread.h"

namespace phonesim {

// Announces the simulated phone the way the phone app does on a network:
// one sealed announcement datagram to `address`:`port` every second until
// Stop (loopback by default: nothing leaves the machine unless asked).
class UdpAnnouncer {
 public:
  static constexpr std::chrono::milliseconds kInterval{1000};

  UdpAnnouncer() = default;
  ~UdpAnnouncer() { Stop(); }
  UdpAnnouncer(const UdpAnnouncer&) = delete;
  UdpAnnouncer& operator=(const UdpAnnouncer&) = delete;

  // `datagram` is sent as it is; `sent` is told after each send. False with
  // a reason when the address is no IPv4 address or no socket can be made.
  bool Start(const std::string& address, uint16_t port, std::string datagram, std::function<void()> sent,
             std::string* error);
  void Stop() { m_thread.StopAndJoin(platform::Thread::kDefaultStopTimeout); }

 private:
  platform::Thread m_thread;
};

}  // namespace phonesim
