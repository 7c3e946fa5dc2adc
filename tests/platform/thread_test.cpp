#include "platform/thread.h"

#include <atomic>
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "platform/win_errors.h"

namespace {

using namespace std::chrono_literals;
using platform::StopSignal;
using platform::Thread;

TEST(ThreadTest, StopSignalEndsASleepingThreadPromptly) {
  Thread thread;
  std::atomic<bool> sawStop{false};
  ASSERT_EQ(thread.Start([&](const StopSignal& stop) { sawStop = stop.WaitFor(60s); }), platform::kErrorSuccess);
  EXPECT_TRUE(thread.Running());
  EXPECT_TRUE(thread.StopAndJoin(5s));
  EXPECT_TRUE(sawStop);
  EXPECT_FALSE(thread.Running());
}

TEST(ThreadTest, TimedJoinOfThreadThatDoesNotEndReturnsAndDetachesSafely) {
  // The body ignores the stop signal and holds its data by shared ownership.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  const auto start = std::chrono::steady_clock::now();
  {
    Thread thread;
    ASSERT_EQ(thread.Start([release, finished](const StopSignal&) {
      while (!*release) std::this_thread::sleep_for(1ms);
      *finished = true;
    }), platform::kErrorSuccess);
    EXPECT_FALSE(thread.Join(50ms));
    EXPECT_TRUE(thread.Running()) << "a timed-out join leaves it attached";
    EXPECT_FALSE(thread.StopAndJoin(50ms));
    EXPECT_FALSE(thread.Running()) << "detached";
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "neither join nor destructor waited for the body";
  *release = true;
  for (int i = 0; i < 5000 && !*finished; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(*finished) << "the detached body ran on to its end";
}

TEST(ThreadTest, SecondStartWaitsForJoin) {
  Thread thread;
  ASSERT_EQ(thread.Start([](const StopSignal& stop) { stop.WaitFor(60s); }), platform::kErrorSuccess);
  EXPECT_EQ(thread.Start([](const StopSignal&) {}), platform::kErrorBusy);
  EXPECT_TRUE(thread.StopAndJoin(5s));
  std::atomic<int> runs{0};
  ASSERT_EQ(thread.Start([&](const StopSignal&) { ++runs; }), platform::kErrorSuccess);
  EXPECT_TRUE(thread.Join(5s));
  EXPECT_EQ(runs, 1);
}

}  // namespace
