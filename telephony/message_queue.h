#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "telephony/tapi_contract.h"

// One application's queue of LINEMESSAGEs and the waits on it: the event
// handle of lineWaitForMessageEvent is "a message is waiting". Closing the
// queue (the application shuts down) ends every wait at once and fails
// every later one. Any thread may call any function.
//
// The queue holds at most `capacity` messages: an application that stops
// fetching must not make its host grow with every event its lines raise.
// What arrives while it is full is dropped and traced, once when the queue
// fills and once, with the count, when the application fetches again.
namespace telephony {

class MessageQueue {
 public:
  static constexpr size_t kDefaultCapacity = 8192;

  explicit MessageQueue(size_t capacity = kDefaultCapacity) : m_capacity(capacity) {}

  // False when the queue is full and the message was dropped.
  bool Push(const LINEMESSAGE& message);
  void Close();

  // Waits up to `timeoutMs` (INFINITE: no limit) and takes the first
  // message: 0, LINEERR_OPERATIONFAILED when none came in time,
  // LINEERR_INVALAPPHANDLE once closed.
  LONG Take(LINEMESSAGE* message, DWORD timeoutMs);

  // Waits up to `timeoutMs` for a message without taking it: WAIT_OBJECT_0,
  // WAIT_TIMEOUT, or WAIT_FAILED once closed.
  DWORD Wait(DWORD timeoutMs);

  // Ends the current (or next) Wait early with WAIT_TIMEOUT when no message
  // is there: a waiter that also serves other work learns it has some.
  void Wake();

 private:
  // Waits for a message or the close (false); `lock` holds m_mutex.
  bool WaitLocked(std::unique_lock<std::mutex>& lock, DWORD timeoutMs, bool wakeable);

  // Traces the end of a run of dropped messages; `m_mutex` is held.
  void ReportDroppedLocked();

  const size_t m_capacity;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<LINEMESSAGE> m_messages;
  size_t m_dropped = 0;  // since the queue last filled
  bool m_closed = false;
  bool m_woken = false;  // a Wake() not yet seen by a Wait
};

}  // namespace telephony
