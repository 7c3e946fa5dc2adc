#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Threads with a stop signal and a join that gives up. A thread cannot be
// safely killed on Linux, so a thread that does not end in time is detached
// instead; it keeps its own state alive (shared ownership), and its body
// must likewise hold shared ownership of whatever it still touches.
namespace platform {

// Raised once to ask a thread to end; waiting on it is an interruptible sleep.
class StopSignal {
 public:
  void Raise();
  bool Raised() const;
  // Sleeps up to `timeout`; true as soon as the signal is raised.
  bool WaitFor(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  bool m_raised = false;
};

class Thread {
 public:
  using Body = std::function<void(const StopSignal& stop)>;
  static constexpr std::chrono::milliseconds kDefaultStopTimeout{5000};

  Thread() = default;
  // StopAndJoin(kDefaultStopTimeout); a thread still running is left detached.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Runs body on a new thread. Returns a Windows error: kErrorBusy while a
  // previous thread of this object has not been joined, or the reason the
  // system could not create one.
  uint32_t Start(Body body);

  // Raises the stop signal the body receives.
  void RequestStop();

  // Waits up to `timeout` for the body to return. True when it has ended (or
  // none was started); false when it still runs (it stays attached, so the
  // caller may wait again).
  bool Join(std::chrono::milliseconds timeout);

  // RequestStop, then Join; a thread that has not ended by then is detached
  // and false is returned, so the caller can trace it.
  bool StopAndJoin(std::chrono::milliseconds timeout);

  bool Running() const;

 private:
  // Shared by this object and the running thread, so a detached thread never
  // touches freed memory.
  struct State {
    StopSignal stop;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
  };

  std::shared_ptr<State> m_state;
  std::thread m_thread;
};

}  // namespace platform
