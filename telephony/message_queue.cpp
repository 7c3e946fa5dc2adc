#include "telephony/message_queue.h"

#include <chrono>

namespace telephony {

void MessageQueue::Push(const LINEMESSAGE& message) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_messages.push_back(message);
  m_changed.notify_all();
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
  auto ready = [this, wakeable] { return m_closed || !m_messages.empty() || (wakeable && m_woken); };
  if (timeoutMs == INFINITE) {
    m_changed.wait(lock, ready);
  } else {
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
  }
  return !m_closed;
}

LONG MessageQueue::Take(LINEMESSAGE* message, DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!WaitLocked(lock, timeoutMs, false)) {
    return LINEERR_INVALAPPHANDLE;
  }
  if (m_messages.empty()) {
    return LINEERR_OPERATIONFAILED;
  }
  *message = m_messages.front();
  m_messages.pop_front();
  return 0;
}

DWORD MessageQueue::Wait(DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const bool open = WaitLocked(lock, timeoutMs, true);
  m_woken = false;
  if (!open) {
    return WAIT_FAILED;
  }
  return m_messages.empty() ? WAIT_TIMEOUT : WAIT_OBJECT_0;
}

}  // namespace telephony
