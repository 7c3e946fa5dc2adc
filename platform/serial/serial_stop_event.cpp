/*
 * Implements a manual-reset event on a Linux eventfd. Set adds one to the counter, Reset empties
 * it, and IsSet and WaitFor poll the descriptor for readability, which lasts while the counter is
 * nonzero.
 */
#include "platform/serial/serial_stop_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace platform {

// With EFD_NONBLOCK, Reset on an unset event returns at once instead of blocking; a failed eventfd
// leaves m_fd negative, which IsValid reports.
SerialStopEvent::SerialStopEvent() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SerialStopEvent::~SerialStopEvent() {
  if (m_fd >= 0) close(m_fd);
}

void SerialStopEvent::Set() {
  const uint64_t one = 1;
  // The counter only ever matters as zero or not; a full counter is set too.
  [[maybe_unused]] const ssize_t ignored = write(m_fd, &one, sizeof one);
}

void SerialStopEvent::Reset() {
  uint64_t count = 0;
  // Without EFD_SEMAPHORE one read returns the whole counter and zeroes it, so one Reset clears
  // any number of Sets.
  [[maybe_unused]] const ssize_t ignored = read(m_fd, &count, sizeof count);
}

bool SerialStopEvent::IsSet() const {
  pollfd entry{m_fd, POLLIN, 0};
  return poll(&entry, 1, 0) > 0;
}

bool SerialStopEvent::WaitFor(int timeoutMs) const {
  // The deadline is fixed once, so a poll cut short by a signal resumes with only the time left: a
  // 500 ms wait interrupted after 200 ms polls again for about 300 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{m_fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
    if (ready > 0) return true;
    if (ready == 0) return false;
    // Any poll failure other than EINTR falls back to a zero-time check of the current state.
    if (errno != EINTR) return IsSet();
  }
}

}  // namespace platform
