#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Test helpers for real TCP on 127.0.0.1.
namespace nettest {

using namespace std::chrono_literals;

// A plain blocking POSIX client socket, independent of the code under test.
class RawClient {
 public:
  RawClient() = default;
  explicit RawClient(uint16_t port) { Connect(port); }
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  RawClient(RawClient&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

  bool Connect(uint16_t port);
  // Connects to 127.0.0.1:`port` from the local address `source`
  // ("127.0.0.2"), as a client of another host would appear.
  bool ConnectFrom(const std::string& source, uint16_t port);
  bool IsOpen() const { return m_fd >= 0; }
  int fd() const { return m_fd; }
  bool SendAll(const std::string& data);
  // Reads until `length` bytes arrived, the peer closed, or `timeout`.
  std::string Receive(size_t length, std::chrono::milliseconds timeout = 10s);
  // True when the peer closed the connection (orderly or reset) in time.
  bool WaitClosed(std::chrono::milliseconds timeout = 10s);
  // Closes with a reset (SO_LINGER 0) instead of an orderly close.
  void Reset();
  void Close();

 private:
  int m_fd = -1;
};

// A listening POSIX socket on 127.0.0.1 with a given backlog; accepts only
// when asked.
class RawListener {
 public:
  explicit RawListener(int backlog = 16);
  ~RawListener();
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;
  uint16_t port() const { return m_port; }
  // Accepts one connection (blocking up to `timeout`); -1 on failure.
  int Accept(std::chrono::milliseconds timeout = 10s);

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

// Waits on a condition under a mutex; records are appended by callbacks.
class Waiter {
 public:
  template <typename Work>
  void Update(Work work) {
    {
      std::lock_guard lock(m_mutex);
      work();
    }
    m_changed.notify_all();
  }
  // True when `done` held before `timeout`.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, done);
  }
  std::mutex& mutex() { return m_mutex; }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
};

// Raises the soft limit of open files to `wanted` (bounded by the hard
// limit); returns the limit now in force.
size_t RaiseOpenFileLimit(size_t wanted);

}  // namespace nettest
