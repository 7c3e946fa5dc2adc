#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/serial/serial_stop_event.h"

namespace platform {

// Communications events (the values of the event mask and of GetEventType).
inline constexpr uint32_t kEvRxChar = 0x0001;   // a character was received
inline constexpr uint32_t kEvCts = 0x0008;      // CTS changed
inline constexpr uint32_t kEvDsr = 0x0010;      // DSR changed
inline constexpr uint32_t kEvRlsd = 0x0020;     // carrier detect (RLSD) changed
inline constexpr uint32_t kEvBreak = 0x0040;    // a break was received
inline constexpr uint32_t kEvErr = 0x0080;      // a line error (see GetError)
inline constexpr uint32_t kEvRing = 0x0100;     // ring indicator

// Line error flags (GetError).
inline constexpr uint32_t kCeRxOver = 0x0001;    // input buffer overflow
inline constexpr uint32_t kCeOverrun = 0x0002;   // character buffer overrun
inline constexpr uint32_t kCeRxParity = 0x0004;  // parity error
inline constexpr uint32_t kCeFrame = 0x0008;     // framing error
inline constexpr uint32_t kCeBreak = 0x0010;     // break condition

// A serial port (a tty device) used the way the system's transports use a
// COM port. Every operation returns 0 or a Windows error number
// (platform/win_errors.h) and remembers it as LastError.
//
// One thread may wait and read while another writes; every other use is
// one thread at a time. A wait ends at once when its stop event is set.
// Not copyable.
class CSerial {
 public:
  enum class Parity { kNone, kOdd, kEven, kMark, kSpace };
  enum class StopBits { kOne, kOnePointFive, kTwo };
  enum class Handshake {
    kOff,
    kHardware,  // RTS/CTS flow control, DTR and RTS raised
    kSoftware,  // XON/XOFF both ways
  };
  enum class ReadTimeouts {
    kNonBlocking,  // Read returns at once with what is buffered
    kBlocking,     // Read waits for at least one byte (time-out, stop event)
  };

  CSerial() = default;
  ~CSerial();
  CSerial(const CSerial&) = delete;
  CSerial& operator=(const CSerial&) = delete;

  // Opens the port exclusively for reading and writing: "COM7" or "\\.\COM7"
  // through the serial device map, or a device path. Applies the default
  // configuration: raw bytes, 9600 baud, 8 data bits, no parity, 1 stop
  // bit, no flow control, modem lines ignored, non-blocking reads.
  // kErrorFileNotFound for an unknown port, kErrorAccessDenied when the
  // port is open elsewhere, kErrorInvalidHandle when already open here.
  uint32_t Open(std::string_view name);

  // Closes the port; kErrorInvalidHandle when it was not open.
  uint32_t Close();
  bool IsOpen() const { return m_fd >= 0; }

  // Line settings. Parity checking is on exactly when parity is not kNone.
  // kErrorInvalidParameter for a baud rate or combination the device
  // cannot take.
  uint32_t Setup(uint32_t baudRate, int dataBits, Parity parity, StopBits stopBits);

  uint32_t SetupHandshaking(Handshake handshake);

  // The events WaitEvent reports (kEv* bits).
  uint32_t SetMask(uint32_t events);

  uint32_t SetupReadTimeouts(ReadTimeouts timeouts);

  // Waits until an event of the mask occurs, `stop` is set or `timeoutMs`
  // passes (-1: no limit). 0 when events were recorded (take them with
  // GetEventType), kErrorOperationAborted when stopped, kErrorTimeout,
  // kErrorGenFailure when the device went away. Received characters are
  // reported for as long as some are unread. Modem-line changes, breaks and
  // line errors are seen on devices that report them (not pseudo-terminals).
  uint32_t WaitEvent(const SerialStopEvent* stop, int timeoutMs = -1);

  // The events recorded by the last waits, masked by the event mask; clears
  // them.
  uint32_t GetEventType();

  // The line error flags (kCe*) seen since the last call; clears them.
  uint32_t GetError();

  // Current modem status lines; false where the device has none.
  bool GetCTS() const;
  bool GetDSR() const;
  bool GetRLSD() const;
  bool GetRing() const;

  // Reads up to `size` bytes into `buffer`; `*read` is the count (0 when
  // nothing is buffered in non-blocking mode). In blocking mode waits for
  // the first byte until `stop` is set (kErrorOperationAborted) or
  // `timeoutMs` passes (0 bytes, success).
  uint32_t Read(void* buffer, size_t size, size_t* read, const SerialStopEvent* stop = nullptr, int timeoutMs = -1);

  // Writes all `size` bytes unless `timeoutMs` passes first; then the rest
  // is not written and the result is kErrorTimeout. `*written` (may be null)
  // is the count written.
  uint32_t Write(const void* data, size_t size, size_t* written, int timeoutMs);

  uint32_t LastError() const { return m_lastError; }
  // The device path behind the open port.
  const std::string& DevicePath() const { return m_devicePath; }

 private:
  uint32_t Fail(uint32_t error);
  uint32_t FailErrno();
  // Reads the modem lines and line counters and records what changed.
  void SampleLines();
  bool ModemLine(int bit) const;

  int m_fd = -1;
  std::string m_devicePath;
  std::atomic<uint32_t> m_lastError{0};
  uint32_t m_mask = 0;
  uint32_t m_events = 0;      // recorded, not yet taken
  uint32_t m_errors = 0;      // line errors, not yet taken
  ReadTimeouts m_readTimeouts = ReadTimeouts::kNonBlocking;
  bool m_hasModemLines = false;  // the device answers modem status queries
  bool m_hasCounters = false;    // the device counts line events
  int m_lastModemLines = 0;
  struct Counters {
    int cts = 0, dsr = 0, rng = 0, dcd = 0, brk = 0, frame = 0, overrun = 0, parity = 0, bufOverrun = 0;
  } m_lastCounters;
};

}  // namespace platform
