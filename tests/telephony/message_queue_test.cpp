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

// An application that fetches nothing holds its queue at the bound: what
// comes while it is full is refused, what was queued keeps its order, and
// room made by a fetch is taken again.
TEST(MessageQueueBound, RefusesWhatComesWhileFullAndKeepsTheRest) {
  telephony::MessageQueue queue(3);
  for (DWORD i = 1; i <= 5; ++i) {
    EXPECT_EQ(queue.Push(LINEMESSAGE{i, LINE_CALLSTATE, 0, 0, 0, 0}), i <= 3) << "message " << i;
  }
  LINEMESSAGE taken{};
  ASSERT_EQ(queue.Take(&taken, 0), 0);
  EXPECT_EQ(taken.hDevice, 1u);
  EXPECT_TRUE(queue.Push(LINEMESSAGE{6, LINE_CALLSTATE, 0, 0, 0, 0}));
  EXPECT_FALSE(queue.Push(LINEMESSAGE{7, LINE_CALLSTATE, 0, 0, 0, 0}));
  for (DWORD expected : {2u, 3u, 6u}) {
    ASSERT_EQ(queue.Take(&taken, 0), 0);
    EXPECT_EQ(taken.hDevice, expected);
  }
  EXPECT_EQ(queue.Take(&taken, 0), LINEERR_OPERATIONFAILED);
}

}  // namespace
