#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/thread.h"
#include "tools/phonesim/phone_simulator.h"

namespace phonesim {

// The simulator's TCP medium: listens like the phone app and serves one
// provider at a time (a second connection waits until the first ends).
// Received bytes go to the simulator as they come; Send writes while a
// provider is connected. Stopping closes the sockets; the thread ends within
// one poll period.
class TcpPhoneLink {
 public:
  TcpPhoneLink() = default;
  ~TcpPhoneLink();
  TcpPhoneLink(const TcpPhoneLink&) = delete;
  TcpPhoneLink& operator=(const TcpPhoneLink&) = delete;

  // Binds and listens on address:port (port 0: any free port). False with a
  // reason in *error when that fails.
  bool Listen(const std::string& address, uint16_t port, std::string* error);
  uint16_t port() const { return m_port; }

  // Serves connections on a thread until Stop; `simulator` must outlive it.
  bool Start(PhoneSimulator* simulator);
  void Stop();

  // Writes all of `wire` to the connected provider; false when none is
  // connected or the write fails.
  bool Send(const std::string& wire);
  // Closes the current connection as a phone losing the network would.
  void DropConnection();
  // Stops or resumes taking what the provider sends (it then piles up in
  // the socket buffers until the provider's sends wait).
  void SetReading(bool reading) { m_reading = reading; }

 private:
  void Serve(const platform::StopSignal& stop);
  void CloseClient();

  int m_listener = -1;
  uint16_t m_port = 0;
  std::mutex m_clientMutex;  // guards m_client against Send and DropConnection
  int m_client = -1;
  std::atomic<bool> m_dropRequested{false};
  std::atomic<bool> m_reading{true};
  PhoneSimulator* m_simulator = nullptr;
  platform::Thread m_thread;
};

}  // namespace phonesim
