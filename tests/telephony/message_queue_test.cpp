#include <gtest/gtest.h>

#include <thread>

#include "telephony/message_queue.h"

namespace {

// A wake ends a wait that has no time limit, is seen by one wait only, and
// never stands in for a message: a fetch still finds none, and a message
// that is there is still reported as one.
TEST(MessageQueueWake, EndsOneWaitWithoutAMessage) {
  telephony::MessageQueue queue;
  std::thread waker([&] { queue.Wake(); });
  EXPECT_EQ(queue.Wait(INFINITE), static_cast<DWORD>(WAIT_TIMEOUT));
  waker.join();
  EXPECT_EQ(queue.Wait(0), static_cast<DWORD>(WAIT_TIMEOUT));

  queue.Wake();
  LINEMESSAGE message{};
  EXPECT_EQ(queue.Take(&message, 0), LINEERR_OPERATIONFAILED);
  message.dwMessageID = LINE_REPLY;
  queue.Push(message);
  EXPECT_EQ(queue.Wait(0), static_cast<DWORD>(WAIT_OBJECT_0));
  LINEMESSAGE taken{};
  EXPECT_EQ(queue.Take(&taken, 0), 0);
  EXPECT_EQ(taken.dwMessageID, static_cast<DWORD>(LINE_REPLY));

  queue.Close();
  queue.Wake();
  EXPECT_EQ(queue.Wait(INFINITE), static_cast<DWORD>(WAIT_FAILED));
}

}  // namespace
