/*
 * Runs a background thread that calls Check once per kPeriod with the current wall-clock second;
 * Check picks, from whether a call is present, which keep-alive interval and which silence limit
 * apply. Start resets the keep-alive clock before the thread begins, so the first keep-alive waits
 * a full interval. Stop, also run by the destructor, blocks until the thread has ended.
 */
#include "provider/connection_observer.h"

#include <ctime>

#include "common/trace_log.h"

ConnectionObserver::~ConnectionObserver() { Stop(); }

int64_t ConnectionObserver::Now() { return static_cast<int64_t>(std::time(nullptr)); }

bool ConnectionObserver::Start() {
  if (m_thread.Running()) {
    return true;
  }
  m_lastKeepAlive = Now();
  const uint32_t error = m_thread.Start([this](const platform::StopSignal& stop) {
    // The loop ends when WaitFor reports the stop signal; otherwise each wait of kPeriod is
    // followed by one check.
    while (!stop.WaitFor(kPeriod)) {
      Check(Now());
    }
  });
  if (error != 0) {
    TraceStream(ERROR) << "ConnectionObserver::Start(): CreateThread failed, err=" << error << std::endl;
    return false;
  }
  return true;
}

void ConnectionObserver::Stop(std::chrono::milliseconds timeout) {
  m_thread.RequestStop();
  if (m_thread.Join(timeout)) {
    return;
  }
  TraceStream(ERROR) << "ConnectionObserver shutdown timeout!!! -> waiting for its end" << std::endl;
  while (!m_thread.Join(timeout)) {
  }
}

void ConnectionObserver::Check(int64_t now) {
  if (!m_connection.IsConnected()) {
    return;
  }
  // Example: last keep-alive at 100, now 120 and no call give 20, so the keep-alive goes and the
  // clock moves to 120.
  const int64_t sinceKeepAlive = now - m_lastKeepAlive;
  if (!m_connection.IsCallPresent()) {
    if (sinceKeepAlive >= kIdleKeepAliveSeconds) {
      m_connection.SendKeepAlive();
      m_connection.RequestCallState();
      m_lastKeepAlive = now;
    }
    // Setting the activity to now before reconnecting makes the next reconnect wait another full
    // silence period rather than the next tick.
    if (m_connection.IsConnected() && now - m_connection.GetLastActivity() >= kIdleSilenceSeconds) {
      TraceStream(WARNING) << "Device lost (no activity since " << kIdleSilenceSeconds << " seconds), try reconnect"
                           << std::endl;
      m_connection.SetLastActivity(now);
      m_connection.Reconnect();
    }
    return;
  }
  if (sinceKeepAlive >= kCallKeepAliveSeconds) {
    m_connection.SendKeepAlive();
    m_lastKeepAlive = now;
  }
  // A link that dropped during the call gets its activity clock restarted instead of a reconnect,
  // so the silence count starts fresh.
  if (!m_connection.IsConnected()) {
    m_connection.SetLastActivity(now);
  } else if (now - m_connection.GetLastActivity() >= kCallSilenceSeconds) {
    TraceStream(WARNING) << "Device lost (no activity since 10 seconds), try reconnect - leave call state as it is"
                         << std::endl;
    m_connection.SetLastActivity(now);
    m_connection.Reconnect();
  }
}
