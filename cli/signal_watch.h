#pragma once

#include <atomic>
#include <functional>
#include <thread>

// Turns SIGINT, SIGTERM and SIGHUP into an orderly end of a program.
// The constructor blocks the three signals in the calling thread, and so in
// every thread started after it: construct it before anything starts a
// thread. A watcher thread then takes them from a signalfd, so no code runs
// in signal context. The first signal is recorded, makes raisedFd()
// readable and calls the handler given to Start (on the watcher thread); a
// second one ends the process at once, for a cleanup that hangs.
namespace cli {

class SignalWatch {
 public:
  SignalWatch();
  // Stops the watcher; the signals stay blocked (the process is ending).
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Starts watching; `onSignal` must stay callable until Stop or the
  // destructor. False when the descriptors could not be made (then signals
  // keep their default action).
  bool Start(std::function<void()> onSignal);
  void Stop();

  // The signal that arrived, 0 while none has.
  int Raised() const { return m_raised.load(); }

  // Readable once a signal has arrived (for poll next to other input);
  // -1 before Start.
  int raisedFd() const { return m_raisedFd; }

  // Ends the process as the recorded signal would have, so the caller (a
  // shell) sees it: its default action restored, then raised and unblocked.
  [[noreturn]] void EndBySignal();

 private:
  void Watch();

  int m_signalFd = -1;  // the blocked signals
  int m_raisedFd = -1;  // eventfd written once a signal arrived
  int m_stopFd = -1;    // eventfd that ends the watcher
  std::atomic<int> m_raised{0};
  std::function<void()> m_onSignal;
  std::thread m_watcher;
};

}  // namespace cli
