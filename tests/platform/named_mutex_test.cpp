/*
 * Checks the cross-process named mutex. A holder killed while owning it leaves it abandoned for
 * the next acquirer, and forked writers updating a shared counter are kept mutually exclusive. The
 * owning thread may acquire it recursively, while other threads can neither release nor take it,
 * and Open finds only an existing mutex. A forked holder announces through a manual-reset event
 * that it owns the mutex, so the parent acts only after that point.
 */
#include "platform/named_mutex.h"

#include <sched.h>
#include <signal.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/helpers/fork_child.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "platform/win_errors.h"
#include "support/temp_root.h"

namespace {

using platform::NamedMutex;
using platform::WaitResult;
using testsupport::ForkChild;

class NamedMutexTest : public testsupport::SystemRootTest {};

// A child that takes the mutex, says so through an event and then sleeps.
pid_t ForkHolder() {
  return ForkChild([] {
    NamedMutex mutex;
    platform::NamedEvent taken;
    // Global\\WriteLock names the same mutex as the parent's plain WriteLock, and the parent
    // creates both objects before forking.
    if (mutex.Create("Global\\WriteLock") != platform::kErrorSuccess) return 2;
    if (taken.Create("Taken", platform::EventReset::kManual, false) != platform::kErrorSuccess) return 2;
    if (mutex.Acquire(5000) != WaitResult::kSignaled) return 1;
    taken.Set();
    // pause blocks until a signal arrives, so the child keeps the mutex until the parent kills it.
    pause();
    return 0;
  });
}

TEST_F(NamedMutexTest, MutexOfKilledHolderIsRecoveredAsAbandoned) {
  NamedMutex mutex;
  platform::NamedEvent taken;
  ASSERT_EQ(mutex.Create("WriteLock"), platform::kErrorSuccess);
  ASSERT_EQ(taken.Create("Taken", platform::EventReset::kManual, false), platform::kErrorSuccess);
  const pid_t holder = ForkHolder();
  ASSERT_EQ(taken.Wait(10000), WaitResult::kSignaled);

  // A short 50 ms try proves the other process holds the mutex before the kill.
  EXPECT_EQ(mutex.Acquire(50), WaitResult::kTimeout) << "held by the other process";
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);

  // After the owner dies, the next Acquire gets the mutex but reports kAbandoned; the caller then
  // owns it and must Release.
  EXPECT_EQ(mutex.Acquire(5000), WaitResult::kAbandoned);
  EXPECT_EQ(mutex.Release(), platform::kErrorSuccess);
  EXPECT_EQ(mutex.Acquire(0), WaitResult::kSignaled) << "usable as normal afterwards";
  EXPECT_EQ(mutex.Release(), platform::kErrorSuccess);
}

TEST_F(NamedMutexTest, ExcludesWritersOfSeveralProcesses) {
  NamedMutex mutex;
  platform::SharedMemory counter;
  ASSERT_EQ(mutex.Create("CountLock"), platform::kErrorSuccess);
  ASSERT_EQ(counter.Create("Counter", sizeof(long)), platform::kErrorSuccess);
  constexpr int kChildren = 4;
  constexpr int kRounds = 2000;
  std::vector<pid_t> children;
  for (int i = 0; i < kChildren; ++i) {
    children.push_back(ForkChild([] {
      NamedMutex lock;
      platform::SharedMemory block;
      bool existed = false;
      // !existed rejects a child that made a fresh mutex instead of joining the parent's, which
      // would give no exclusion at all.
      if (lock.Create("Global\\CountLock", &existed) != platform::kErrorSuccess || !existed) return 2;
      if (block.Open("Counter") != platform::kErrorSuccess) return 2;
      // volatile keeps each read and write of the counter a real memory access, so an unprotected
      // interleaving would show up.
      auto* value = static_cast<volatile long*>(block.Map());
      for (int round = 0; round < kRounds; ++round) {
        if (lock.Acquire(10000) != WaitResult::kSignaled) return 1;
        const long seen = *value;  // a lost update shows as a short count
        // Yielding inside the locked section every 64 rounds widens the window in which another
        // process would interfere if exclusion failed.
        if (round % 64 == 0) sched_yield();
        *value = seen + 1;
        lock.Release();
      }
      return 0;
    }));
  }
  for (pid_t child : children) EXPECT_EQ(testsupport::ChildExitCode(child), 0);
  // 4 children times 2000 rounds means the counter must read exactly 8000.
  EXPECT_EQ(*static_cast<long*>(counter.Map()), kChildren * kRounds);
}

TEST_F(NamedMutexTest, OwnerMayAcquireAgainButOthersCannotReleaseIt) {
  NamedMutex mutex;
  ASSERT_EQ(mutex.Create(""), platform::kErrorSuccess);
  // A second Acquire by the same thread succeeds, so two Releases are needed to give the mutex up.
  ASSERT_EQ(mutex.Acquire(0), WaitResult::kSignaled);
  ASSERT_EQ(mutex.Acquire(0), WaitResult::kSignaled);
  uint32_t otherRelease = platform::kErrorSuccess;
  WaitResult otherAcquire = WaitResult::kSignaled;
  std::thread other([&] {
    // From another thread, Release is refused with the not-owner code and Acquire times out after
    // 20 ms.
    otherRelease = mutex.Release();
    otherAcquire = mutex.Acquire(20);
  });
  other.join();
  EXPECT_EQ(otherRelease, platform::kErrorNotOwner);
  EXPECT_EQ(otherAcquire, WaitResult::kTimeout);
  EXPECT_EQ(mutex.Release(), platform::kErrorSuccess);
  EXPECT_EQ(mutex.Release(), platform::kErrorSuccess);
  // A third Release, after both acquisitions were undone, is refused because no one owns the mutex
  // now.
  EXPECT_EQ(mutex.Release(), platform::kErrorNotOwner);
}

TEST_F(NamedMutexTest, OpenFindsOnlyExistingMutex) {
  NamedMutex mutex;
  EXPECT_EQ(mutex.Open("Absent"), platform::kErrorFileNotFound);
  // After a failed Open the object is unusable and Acquire returns kFailed.
  EXPECT_EQ(mutex.Acquire(0), WaitResult::kFailed);
  NamedMutex creator;
  ASSERT_EQ(creator.Create("Global\\Absent"), platform::kErrorSuccess);
  EXPECT_EQ(mutex.Open("Absent"), platform::kErrorSuccess);
}

}  // namespace
