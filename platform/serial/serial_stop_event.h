#pragma once

namespace platform {

// A manual-reset event for ending a CSerial wait at once from another
// thread: it stays signalled until Reset. Backed by an eventfd, so a wait
// can poll it together with the port.
class SerialStopEvent {
 public:
  SerialStopEvent();
  ~SerialStopEvent();
  SerialStopEvent(const SerialStopEvent&) = delete;
  SerialStopEvent& operator=(const SerialStopEvent&) = delete;

  // False when the event could not be created (no descriptors left).
  bool IsValid() const { return m_fd >= 0; }

  // Any thread.
  void Set();
  void Reset();
  bool IsSet() const;
  // Sleeps up to `timeoutMs`; true as soon as the event is set.
  bool WaitFor(int timeoutMs) const;

  // Readable while the event is set.
  int fd() const { return m_fd; }

 private:
  int m_fd = -1;
};

}  // namespace platform
