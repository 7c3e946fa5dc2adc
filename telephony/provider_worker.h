#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "telephony/tapi_contract.h"

// The one thread on which a provider's code runs: tasks run one at a time in
// the order they were posted, so a provider sees one TSPI call at a time
// (what a non-reentrant provider asks for) and a provider that blocks delays
// only its own later calls. Post and Call may be used from any thread.
namespace telephony {

class ProviderWorker {
 public:
  explicit ProviderWorker(std::string name);
  // Stops as Stop does, with a wait of 5 seconds.
  ~ProviderWorker();
  ProviderWorker(const ProviderWorker&) = delete;
  ProviderWorker& operator=(const ProviderWorker&) = delete;

  // Queues `task`; false (task dropped) once stopping.
  bool Post(std::function<void()> task);

  // Runs `task` on the worker and waits for its result;
  // LINEERR_OPERATIONFAILED when the worker stops before running it.
  LONG Call(std::function<LONG()> task);
  // As Call, but waits at most `limit`: LINEERR_OPERATIONFAILED when the
  // task has not returned by then (a provider that blocks). The task may
  // still run and return later, so it must own all it uses; its result is
  // then dropped.
  LONG CallWithin(std::chrono::milliseconds limit, std::function<LONG()> task);

  // Lets the tasks already queued run, accepts no more, and waits up to
  // `timeoutMs` for the thread to end. False when it did not end in time
  // (a task blocks): the thread is then left to finish on its own.
  bool Stop(unsigned timeoutMs);

 private:
  struct State;
  LONG RunAndWait(std::function<LONG()> task, std::chrono::milliseconds limit);
  static void Run(std::shared_ptr<State> state);

  std::shared_ptr<State> m_state;  // shared with the thread, which may outlive us
  std::thread m_thread;
};

}  // namespace telephony
