/*
 * A bounded FIFO of LINEMESSAGEs guarded by one mutex and one condition variable. Push, Close and
 * Wake change state under the mutex and notify every waiter, and Take and Wait both block in
 * WaitLocked. Wait also returns on a pending Wake and leaves messages queued. m_dropped counts
 * refused pushes: the first is traced at once, and the total is traced after the next Take.
 */
#include "telephony/message_queue.h"

#include <chrono>

#include "common/trace_log.h"

namespace telephony {

bool MessageQueue::Push(const LINEMESSAGE& message) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_messages.size() >= m_capacity) {
    // The post-increment traces only on the step from 0 to 1, once per full run.
    if (m_dropped++ == 0) {
      TraceStream(ERROR) << "Message queue full (" << m_capacity
                         << " messages): the application fetches none; new messages are dropped" << std::endl;
    }
    return false;
  }
  m_messages.push_back(message);
  m_changed.notify_all();
  return true;
}

void MessageQueue::ReportDroppedLocked() {
  if (m_dropped == 0) return;
  TraceStream(ERROR) << "Message queue: " << m_dropped << " messages were dropped while it was full" << std::endl;
  m_dropped = 0;
}

void MessageQueue::Close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_closed = true;
  m_changed.notify_all();
}

void MessageQueue::Wake() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_woken = true;
  m_changed.notify_all();
}

bool MessageQueue::WaitLocked(std::unique_lock<std::mutex>& lock, DWORD timeoutMs, bool wakeable) {
  // The predicate is checked again after every wakeup; Take passes false, so a Wake never ends a
  // Take.
  auto ready = [this, wakeable] { return m_closed || !m_messages.empty() || (wakeable && m_woken); };
  if (timeoutMs == INFINITE) {
    m_changed.wait(lock, ready);
  } else {
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
  }
  // A close wins even over queued messages: Take then fails although messages remain.
  return !m_closed;
}

LONG MessageQueue::Take(LINEMESSAGE* message, DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!WaitLocked(lock, timeoutMs, false)) {
    return LINEERR_INVALAPPHANDLE;
  }
  // Reached on a timeout with nothing queued.
  if (m_messages.empty()) {
    return LINEERR_OPERATIONFAILED;
  }
  *message = m_messages.front();
  m_messages.pop_front();
  ReportDroppedLocked();
  return 0;
}

DWORD MessageQueue::Wait(DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const bool open = WaitLocked(lock, timeoutMs, true);
  // Cleared whatever the result, so one Wake ends at most one Wait, and a Wake made while nobody
  // waits ends the next one.
  m_woken = false;
  if (!open) {
    return WAIT_FAILED;
  }
  // A wake or timeout with nothing queued gives WAIT_TIMEOUT.
  return m_messages.empty() ? WAIT_TIMEOUT : WAIT_OBJECT_0;
}

}  // namespace telephony
