#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Asks `condition` again and again until it holds: true then, false once
// `timeout` has passed. The deadline is for a broken run only, so it is
// generous; a loaded machine merely takes longer to get there. Whatever the
// condition reads must be safe to read from this thread.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace testsupport
