/*
 * Runs one serial-port probe on its own thread. The object and the thread share one heap Shared
 * block through shared_ptr, holding the port name, the stop event, the finished flag and the
 * received text. The thread opens and configures the port, then waits for serial events. Arriving
 * characters are appended under the mutex up to kMaxReceived, and a batch containing a line feed
 * ends the loop after a linger that Interrupt cuts short. Received should be read once Finished is
 * true.
 */
#include "provider_ui/serial_port_probe.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "common/trace_log.h"
#include "platform/serial/serial.h"
#include "platform/serial/serial_stop_event.h"
#include "platform/win_errors.h"
#include "provider/phone_serial_port.h"
#include "provider/serial_port_events.h"

struct SerialPortProbe::Shared {
  std::string portName;
  platform::SerialStopEvent stop;
  std::atomic<bool> finished{false};
  mutable std::mutex mutex;  // guards received
  std::string received;
};

SerialPortProbe::SerialPortProbe(std::string portName)
    : m_portName(std::move(portName)), m_shared(std::make_shared<Shared>()) {
  m_shared->portName = m_portName;
}

SerialPortProbe::~SerialPortProbe() {
  Interrupt();
  WaitForThreadEnd(static_cast<int>(platform::Thread::kDefaultStopTimeout.count()));
}

uint32_t SerialPortProbe::StartDiscoveryThread() {
  auto shared = m_shared;
  // The lambda holds its own shared_ptr, so Shared lives as long as the thread, even after this
  // object is destroyed.
  return m_thread.Start([shared](const platform::StopSignal&) { DiscoveryThreadProc(shared); });
}

void SerialPortProbe::Interrupt() {
  m_shared->stop.Set();
}

bool SerialPortProbe::Finished() const {
  return m_shared->finished;
}

bool SerialPortProbe::WaitForThreadEnd(int timeoutMs) {
  if (m_thread.Join(std::chrono::milliseconds(timeoutMs))) return true;
  TraceStream(ERROR) << "Thread shutdown timeout!!! -> terminating thread" << std::endl;
  // It cannot be killed safely; it holds its own state and ends on its own.
  m_thread.StopAndJoin(std::chrono::milliseconds(0));
  TraceStream(ERROR) << "Thread terminated" << std::endl;
  return false;
}

std::string SerialPortProbe::Received() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->received;
}

void SerialPortProbe::DiscoveryThreadProc(const std::shared_ptr<Shared>& shared) {
  struct Finish {
    Shared& shared;
    // Set on every exit path, including a failed open or setup, so Finished turns true whenever
    // the thread function returns.
    ~Finish() { shared.finished = true; }
  } finish{*shared};
  if (!shared->stop.IsValid()) return;
  platform::CSerial port;
  // The "\\.\" prefix opens the port through the Windows device namespace.
  const uint32_t opened = port.Open("\\\\.\\" + shared->portName);
  if (opened != platform::kErrorSuccess) {
    TraceStream(ERROR) << "Unable to open COM-port: 0x" << std::hex << opened << std::dec << std::endl;
    return;
  }
  if (!ConfigurePhoneSerialPort(port)) return;
  TraceStream(INFO) << "Device connected: " << shared->portName << std::endl;
  TraceStream(INFO) << "Starting message dispatcher" << std::endl;
  char piece[kReadPieceSize];
  for (;;) {
    const uint32_t waited = port.WaitEvent(&shared->stop);
    if (waited != platform::kErrorSuccess) return;  // stopped, or the device went away
    const uint32_t events = port.GetEventType();
    TraceSerialPortEvents(port, events);
    if (!(events & platform::kEvRxChar)) continue;
    bool lineFeed = false;
    for (;;) {
      std::size_t read = 0;
      // Reads until a read fails or returns nothing, taking everything the event announced.
      if (port.Read(piece, sizeof(piece), &read) != platform::kErrorSuccess || read == 0) break;
      const std::string_view text(piece, read);
      {
        std::lock_guard lock(shared->mutex);
        // A piece that would pass kMaxReceived is dropped whole; a later, shorter piece can still
        // fit.
        if (shared->received.size() + read <= kMaxReceived) shared->received.append(text);
      }
      if (text.find('\n') != std::string_view::npos) lineFeed = true;
    }
    if (lineFeed) {
      TraceStream(INFO) << "LF found: " << shared->portName << std::endl;
      // Interrupt ends this wait early.
      shared->stop.WaitFor(kLingerAfterLineMs);
      return;
    }
  }
}
