/*
 * Runs queued tasks on one dedicated thread and lets callers wait for a task's result, with or
 * without a time limit. The queue and the stop and finished flags live in a State shared by the
 * object and the thread, so a thread detached after a timed-out Stop keeps valid state after the
 * object is gone. Post feeds the queue, Call and CallWithin wrap a task so its result returns
 * through a separate shared record, and Stop drains what is queued.
 */
#include "telephony/provider_worker.h"

#include <chrono>

#include "common/trace_log.h"

namespace telephony {

struct ProviderWorker::State {
  std::string name;
  std::mutex mutex;
  std::condition_variable wake;   // a task was posted or stopping began
  std::condition_variable ended;  // the thread has left its loop
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  bool finished = false;
};

ProviderWorker::ProviderWorker(std::string name) : m_state(std::make_shared<State>()) {
  m_state->name = std::move(name);
  m_thread = std::thread(&ProviderWorker::Run, m_state);
}

ProviderWorker::~ProviderWorker() { Stop(5000); }

void ProviderWorker::Run(std::shared_ptr<State> state) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      // The thread leaves only when stopping is set and the queue is empty, so tasks queued before
      // Stop still run.
      state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
      if (state->tasks.empty()) {
        break;
      }
      task = std::move(state->tasks.front());
      state->tasks.pop_front();
    }
    // Runs outside the lock, so Post and Stop are not held up by a slow task.
    task();
  }
  std::lock_guard<std::mutex> lock(state->mutex);
  state->finished = true;
  state->ended.notify_all();
}

bool ProviderWorker::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  if (m_state->stopping) {
    return false;
  }
  m_state->tasks.push_back(std::move(task));
  m_state->wake.notify_one();
  return true;
}

LONG ProviderWorker::Call(std::function<LONG()> task) {
  return RunAndWait(std::move(task), std::chrono::milliseconds::max());
}

LONG ProviderWorker::CallWithin(std::chrono::milliseconds limit, std::function<LONG()> task) {
  return RunAndWait(std::move(task), limit);
}

LONG ProviderWorker::RunAndWait(std::function<LONG()> task, std::chrono::milliseconds limit) {
  if (std::this_thread::get_id() == m_thread.get_id()) {
    return task();  // already on the worker: queueing would wait for itself
  }
  struct Result {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    LONG value = LINEERR_OPERATIONFAILED;
  };
  auto result = std::make_shared<Result>();
  // The guard completes the wait also when the queued task is destroyed
  // without having run (worker stopped).
  struct Completion {
    std::shared_ptr<Result> result;
    // Runs when the last copy of the queued task is destroyed, either after it ran or when it is
    // dropped unrun, so the waiting caller wakes in both cases.
    ~Completion() {
      std::lock_guard<std::mutex> lock(result->mutex);
      result->finished = true;
      result->done.notify_all();
    }
  };
  auto completion = std::make_shared<Completion>();
  completion->result = result;
  if (!Post([task = std::move(task), completion]() mutable {
        const LONG value = task();
        std::lock_guard<std::mutex> lock(completion->result->mutex);
        completion->result->value = value;
      })) {
    return LINEERR_OPERATIONFAILED;
  }
  // Drops the local copy so the queued task holds the only reference and its destruction alone
  // decides when finished is set.
  completion.reset();
  std::unique_lock<std::mutex> lock(result->mutex);
  // An unlimited wait uses wait rather than wait_for, where max() added to the current time would
  // overflow.
  if (limit == std::chrono::milliseconds::max()) {
    result->done.wait(lock, [&] { return result->finished; });
  } else if (!result->done.wait_for(lock, limit, [&] { return result->finished; })) {
    TraceStream(WARNING) << "ProviderWorker " << m_state->name << ": no answer within " << limit.count()
                         << " ms; given up" << std::endl;
    return LINEERR_OPERATIONFAILED;
  }
  return result->value;
}

bool ProviderWorker::Stop(unsigned timeoutMs) {
  // Not joinable after an earlier Stop joined or detached the thread, so the destructor's Stop
  // following an explicit one returns at once.
  if (!m_thread.joinable()) {
    return true;
  }
  std::unique_lock<std::mutex> lock(m_state->mutex);
  m_state->stopping = true;
  m_state->wake.notify_all();
  const bool ended = m_state->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_state->finished; });
  lock.unlock();
  if (ended) {
    m_thread.join();
  } else {
    TraceStream(WARNING) << "ProviderWorker " << m_state->name << ": did not end within " << timeoutMs << " ms" << std::endl;
    m_thread.detach();
  }
  return ended;
}

}  // namespace telephony
