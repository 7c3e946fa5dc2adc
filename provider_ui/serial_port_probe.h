#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/thread.h"

// One port of the Bluetooth device search: opens the port on a thread of
// its own, set up like the Bluetooth transport's, and collects what arrives
// until a line feed (then lingers kLingerAfterLineMs for the rest of the
// announcement) or until interrupted. A port that cannot be opened ends the
// probe with no data.
class SerialPortProbe {
 public:
  static constexpr std::size_t kReadPieceSize = 100;
  static constexpr int kLingerAfterLineMs = 2000;
  // Longest text kept; a peer that never sends a line feed cannot grow it.
  static constexpr std::size_t kMaxReceived = 16 * 1024;

  // `portName` as the device map names it ("COM7").
  explicit SerialPortProbe(std::string portName);
  // Interrupts and waits for the end.
  ~SerialPortProbe();
  SerialPortProbe(const SerialPortProbe&) = delete;
  SerialPortProbe& operator=(const SerialPortProbe&) = delete;

  // Starts the thread; a Windows error when it cannot.
  uint32_t StartDiscoveryThread();
  // Ends the probe at once (its waits return); any thread.
  void Interrupt();
  bool Finished() const;
  // Waits up to `timeoutMs` for the thread; a thread still running then is
  // left to end by itself (false).
  bool WaitForThreadEnd(int timeoutMs);

  const std::string& portName() const { return m_portName; }
  // What the port sent; call after the probe finished.
  std::string Received() const;

 private:
  struct Shared;
  static void DiscoveryThreadProc(const std::shared_ptr<Shared>& shared);

  const std::string m_portName;
  std::shared_ptr<Shared> m_shared;  // with the thread, which may outlive this object
  platform::Thread m_thread;
};
