#pragma once

// What the service mode's main thread waits on: the stop signals of the
// service manager (SIGTERM, and SIGINT from a terminal), its reload signal
// (SIGHUP) and the kill event that ends the service. Signals are taken from a descriptor, so the stop
// runs as ordinary code on the waiting thread, never in signal context.
class CServiceStopWait {
 public:
  enum class Wake { StopControl, Reload, Killed, Failed };

  CServiceStopWait() = default;
  ~CServiceStopWait();
  CServiceStopWait(const CServiceStopWait&) = delete;
  CServiceStopWait& operator=(const CServiceStopWait&) = delete;

  // Blocks SIGTERM, SIGINT and SIGHUP in this thread, and so in every thread it
  // starts afterwards, and opens their descriptor. Call before starting
  // threads; false (errno set) on failure.
  bool RegisterStopSignals();
  // Creates the kill event; false (errno set) on failure.
  bool CreateKillEvent();
  // Signals the kill event. Any thread.
  void Kill();
  // Waits until a stop or reload signal arrives or the kill event is
  // signalled.
  Wake Wait();

 private:
  int m_signalFd = -1;
  int m_killFd = -1;
};
