#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

// When to try again something that keeps failing, such as initialising the
// telephony runtime while the host of the providers is away: the first
// retry `first` after a failure, each further one twice the delay before,
// never more than `ceiling`. A success starts the series again. Not
// thread-safe: one thread (the TAPI event thread) plans and asks.
class RetrySchedule {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFirst{100};
  static constexpr std::chrono::milliseconds kCeiling{5000};

  explicit RetrySchedule(std::chrono::milliseconds first = kFirst, std::chrono::milliseconds ceiling = kCeiling)
      : m_first(first), m_ceiling(std::max(first, ceiling)), m_next(first) {}

  // An attempt failed at `now`: plans the next one and returns its delay.
  std::chrono::milliseconds Failed(Clock::time_point now) {
    const std::chrono::milliseconds delay = m_next;
    m_due = now + delay;
    m_next = std::min(m_ceiling, m_next * 2);
    return delay;
  }

  // It worked: nothing is planned, and the next failure waits `first` again.
  void Succeeded() {
    m_due.reset();
    m_next = m_first;
  }

  bool Planned() const { return m_due.has_value(); }
  // A retry is planned and its time has come.
  bool Due(Clock::time_point now) const { return m_due && now >= *m_due; }

 private:
  std::chrono::milliseconds m_first;
  std::chrono::milliseconds m_ceiling;
  std::chrono::milliseconds m_next;     // delay after the next failure
  std::optional<Clock::time_point> m_due;  // the planned retry, if any
};
