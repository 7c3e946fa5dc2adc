#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/thread.h"

// What the observer watches and drives: one phone link.
class IObservedConnection {
 public:
  virtual ~IObservedConnection() = default;
  virtual bool IsConnected() const = 0;
  virtual bool IsCallPresent() const = 0;
  // Seconds since 1970 of the last message received, MAKECALL sent or connect.
  virtual int64_t GetLastActivity() const = 0;
  virtual void SetLastActivity(int64_t seconds) = 0;
  virtual void SendKeepAlive() = 0;
  virtual void RequestCallState() = 0;
  // Runs on the observer thread; must return promptly once the link is shut down.
  virtual void Reconnect() = 0;
};

// Keeps a phone link alive and notices a lost phone. Every 250 ms while the
// link is connected: without a call, KEEPALIVE and REQUESTCALLSTATE every
// 20 s and a reconnect after 30 s without activity; during a call, KEEPALIVE
// every 4 s and a reconnect after 10 s without activity (the call keeps its
// state). The connection must outlive the observer; Stop ends the thread
// before either goes.
class ConnectionObserver {
 public:
  static constexpr int64_t kIdleKeepAliveSeconds = 20;
  static constexpr int64_t kIdleSilenceSeconds = 30;
  static constexpr int64_t kCallKeepAliveSeconds = 4;
  static constexpr int64_t kCallSilenceSeconds = 10;
  static constexpr std::chrono::milliseconds kPeriod{250};

  explicit ConnectionObserver(IObservedConnection& connection) : m_connection(connection) {}
  // Stops the thread.
  ~ConnectionObserver();
  ConnectionObserver(const ConnectionObserver&) = delete;
  ConnectionObserver& operator=(const ConnectionObserver&) = delete;

  // Starts the thread unless it runs; the keep-alive clock starts now.
  // False when no thread could be created (traced).
  bool Start();

  // Raises the stop signal and waits for the thread to end. After `timeout`
  // this is traced and the wait goes on: the thread uses the connection, so
  // it is never left running behind its owner.
  void Stop(std::chrono::milliseconds timeout = platform::Thread::kDefaultStopTimeout);

  bool Running() const { return m_thread.Running(); }

  // One check at `now` (seconds since 1970), as the thread makes it.
  void Check(int64_t now);

  void SetLastKeepAlive(int64_t seconds) { m_lastKeepAlive = seconds; }

  static int64_t Now();

 private:
  IObservedConnection& m_connection;
  std::atomic<int64_t> m_lastKeepAlive{0};
  platform::Thread m_thread;
};
