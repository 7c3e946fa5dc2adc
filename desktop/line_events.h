#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "telephony/tapi_application.h"

namespace desktop {

// Carries the line messages of one telephony application to a descriptor a
// poll loop watches: a thread of its own takes each message as it arrives
// and queues it; the descriptor is readable while the queue holds any.
// The application handle must stay initialised until Stop (or destruction).
class LineEventPump {
 public:
  LineEventPump() = default;
  // Stops the thread.
  ~LineEventPump();
  LineEventPump(const LineEventPump&) = delete;
  LineEventPump& operator=(const LineEventPump&) = delete;

  // Starts taking the messages of `app`; false when no descriptor could be made.
  bool Start(HLINEAPP app);
  // Ends the thread within one wait (200 ms); the queue stays readable.
  void Stop();

  // Readable while a message is queued; -1 before Start.
  int fd() const { return m_fd; }
  // The oldest queued message, nothing when none is queued. Any thread.
  std::optional<LINEMESSAGE> Next();

 private:
  void Run(HLINEAPP app);

  int m_fd = -1;  // eventfd, its count the number of queued messages
  std::mutex m_mutex;
  std::deque<LINEMESSAGE> m_queue;  // bounded by what the runtime queues for the application
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace desktop
