#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "provider/link/bt_phone_message.h"

// The link's messages on their way to the window thread: the link threads
// push, the window thread takes them in order. Safe from any thread.
class ActionQueue {
 public:
  void Push(std::shared_ptr<BTPhoneMessage> message);
  // The oldest message, or null when none waits.
  std::shared_ptr<BTPhoneMessage> Take();

 private:
  std::mutex m_mutex;
  std::deque<std::shared_ptr<BTPhoneMessage>> m_messages;  // under m_mutex
};
