/*
 * A mutex-guarded FIFO of shared messages: Push appends at the back, and Take removes from the
 * front or returns null when the queue is empty.
 */
#include "bridge/core/action_queue.h"

void ActionQueue::Push(std::shared_ptr<BTPhoneMessage> message) {
  std::lock_guard lock(m_mutex);
  m_messages.push_back(std::move(message));
}

std::shared_ptr<BTPhoneMessage> ActionQueue::Take() {
  std::lock_guard lock(m_mutex);
  if (m_messages.empty()) return nullptr;
  auto message = std::move(m_messages.front());
  m_messages.pop_front();
  return message;
}
