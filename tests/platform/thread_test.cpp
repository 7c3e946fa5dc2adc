/*
 * Tests the Thread wrapper: its body gets a StopSignal, StopAndJoin and Join take timeouts, and
 * Start is refused while a previous body is still attached. A join that times out leaves the
 * thread attached, while a stop-and-join that times out detaches it, so the object can be
 * destroyed while the body runs on.
 */
#include "platform/thread.h"

#include <atomic>
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "platform/win_errors.h"
#include "support/eventually.h"

namespace {

using namespace std::chrono_literals;
using platform::StopSignal;
using platform::Thread;

TEST(ThreadTest, StopSignalEndsASleepingThreadPromptly) {
  Thread thread;
  std::atomic<bool> sawStop{false};
  // The body waits up to 60 s on the stop signal; WaitFor returns true when a stop was requested.
  ASSERT_EQ(thread.Start([&](const StopSignal& stop) { sawStop = stop.WaitFor(60s); }), platform::kErrorSuccess);
  EXPECT_TRUE(thread.Running());
  // The join succeeds within 5 s, so the stop ended the 60 s wait early.
  EXPECT_TRUE(thread.StopAndJoin(5s));
  EXPECT_TRUE(sawStop);
  EXPECT_FALSE(thread.Running());
}

TEST(ThreadTest, TimedJoinOfThreadThatDoesNotEndReturnsAndDetachesSafely) {
  // The body ignores the stop signal and holds its data by shared ownership.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  {
    Thread thread;
    ASSERT_EQ(thread.Start([release, finished](const StopSignal&) {
      while (!*release) std::this_thread::sleep_for(1ms);
      *finished = true;
    }), platform::kErrorSuccess);
    // A plain Join that times out returns false and leaves the thread attached.
    EXPECT_FALSE(thread.Join(50ms));
    EXPECT_TRUE(thread.Running()) << "a timed-out join leaves it attached";
    // A StopAndJoin that times out returns false and detaches, so the scope can end while the body
    // still runs.
    EXPECT_FALSE(thread.StopAndJoin(50ms));
    EXPECT_FALSE(thread.Running()) << "detached";
  }
  // The body runs until released: had the join or the destructor waited
  // for it, this line would never be reached.
  EXPECT_FALSE(*finished);
  *release = true;
  EXPECT_TRUE(testsupport::Eventually([&] { return finished->load(); })) << "the detached body ran on to its end";
}

TEST(ThreadTest, SecondStartWaitsForJoin) {
  Thread thread;
  ASSERT_EQ(thread.Start([](const StopSignal& stop) { stop.WaitFor(60s); }), platform::kErrorSuccess);
  // A second Start while a body is attached is refused with kErrorBusy.
  EXPECT_EQ(thread.Start([](const StopSignal&) {}), platform::kErrorBusy);
  EXPECT_TRUE(thread.StopAndJoin(5s));
  std::atomic<int> runs{0};
  // After a successful join, the same object can start a new body.
  ASSERT_EQ(thread.Start([&](const StopSignal&) { ++runs; }), platform::kErrorSuccess);
  EXPECT_TRUE(thread.Join(5s));
  EXPECT_EQ(runs, 1);
}

}  // namespace
