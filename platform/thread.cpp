/*
 * Implements StopSignal as a mutex-guarded flag with a condition variable, and Thread as a
 * std::thread plus a State it shares with the thread's lambda. The lambda runs the body with
 * State's stop signal, then marks done and notifies finished. Join waits for that within the time
 * limit before the real join, and StopAndJoin detaches on time-out, while the lambda's reference
 * keeps State alive.
 */
#include "platform/thread.h"

#include <cerrno>
#include <system_error>

#include "platform/errno_mapping.h"
#include "platform/win_errors.h"

namespace platform {

void StopSignal::Raise() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Setting the flag under the mutex means a waiter that has just checked it cannot miss the
    // notification.
    m_raised = true;
  }
  m_changed.notify_all();
}

bool StopSignal::Raised() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_raised;
}

bool StopSignal::WaitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [this] { return m_raised; });
}

Thread::~Thread() { StopAndJoin(kDefaultStopTimeout); }

uint32_t Thread::Start(Body body) {
  if (m_thread.joinable()) return kErrorBusy;
  // State exists before the thread and is captured by value, so the thread holds its own
  // reference; m_state is set only after creation succeeds.
  auto state = std::make_shared<State>();
  try {
    m_thread = std::thread([state, body = std::move(body)] {
      body(state->stop);
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
      }
      state->finished.notify_all();
    });
  } catch (const std::system_error& error) {
    // Thread creation fails for want of resources (EAGAIN), as Windows reports.
    return error.code().value() == EAGAIN ? kErrorNotEnoughMemory : WinErrorFromErrno(error.code().value());
  }
  m_state = std::move(state);
  return kErrorSuccess;
}

void Thread::RequestStop() {
  if (m_state) m_state->stop.Raise();
}

bool Thread::Join(std::chrono::milliseconds timeout) {
  if (!m_thread.joinable()) return true;
  {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    // std::thread::join has no time limit, so the timed wait on done comes first.
    if (!m_state->finished.wait_for(lock, timeout, [this] { return m_state->done; })) return false;
  }
  m_thread.join();
  // After join m_thread is no longer joinable, so Start may run a new body.
  m_state.reset();
  return true;
}

bool Thread::StopAndJoin(std::chrono::milliseconds timeout) {
  RequestStop();
  if (Join(timeout)) return true;
  // Detaching leaves m_thread unjoinable, so destroying it does not call std::terminate.
  m_thread.detach();
  m_state.reset();
  return false;
}

bool Thread::Running() const {
  if (!m_state) return false;
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return !m_state->done;
}

}  // namespace platform
