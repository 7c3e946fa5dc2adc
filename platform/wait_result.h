#pragma once

#include <time.h>

#include <cstdint>

namespace platform {

// A time-out that never passes.
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

enum class WaitResult {
  kSignaled,   // the object was signalled (a mutex: acquired)
  kAbandoned,  // a mutex was acquired from an owner that ended without releasing it
  kTimeout,
  kFailed,     // no such object, or the system refused the wait
};

// The CLOCK_MONOTONIC time timeoutMs from now, for absolute-time waits.
inline timespec MonotonicDeadline(uint32_t timeoutMs) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long nanoseconds = now.tv_nsec + static_cast<long long>(timeoutMs % 1000) * 1000000LL;
  now.tv_sec += timeoutMs / 1000 + nanoseconds / 1000000000LL;
  now.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
  return now;
}

inline bool IsBefore(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

inline bool DeadlinePassed(const timespec& deadline) { return !IsBefore(MonotonicDeadline(0), deadline); }

}  // namespace platform
