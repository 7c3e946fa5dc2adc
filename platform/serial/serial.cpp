/*
 * Drives a tty device as a COM-style port. Open resolves a COM name to a device path through the
 * serial device map in the registry, locks the device and applies raw 9600-baud settings. Setup,
 * SetupHandshaking, SetMask and SetupReadTimeouts then change the line, the flow control and the
 * per-object state that later waits and reads use. WaitEvent polls the device and an optional stop
 * event. When the mask holds modem events, it also wakes every sample interval so that SampleLines
 * can compare the modem lines and the kernel's line counters with their last values. The changes
 * it finds pile up in m_events and m_errors until GetEventType and GetError take and clear them.
 * Every operation that returns an error number passes it through Fail, so LastError holds the
 * outcome of the last such call.
 */
#include "platform/serial/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/errno_mapping.h"
#include "platform/registry_store.h"
#include "platform/serial/serial_device_map.h"
#include "platform/win_errors.h"

namespace platform {

namespace {

// Modem lines and error counters can only be sampled, so a wait that
// watches them looks this often.
constexpr int kSampleIntervalMs = 20;

// These mask bits can only be seen by sampling, so any of them in the mask makes WaitEvent wake
// every kSampleIntervalMs; kEvRxChar is not among them because poll reports input directly.
constexpr uint32_t kModemEvents = kEvCts | kEvDsr | kEvRlsd | kEvRing | kEvBreak | kEvErr;

struct BaudRate {
  uint32_t rate;
  speed_t speed;
};

// Setup accepts only these rates; any other number, 14400 for example, fails with
// kErrorInvalidParameter.
constexpr BaudRate kBaudRates[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline` for poll (-1: none).
int Remaining(bool limited, Clock::time_point deadline) {
  // A negative timeout makes poll wait without limit.
  if (!limited) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped at 0 so that a deadline already passed makes poll return at once instead of handing it
  // a negative, unlimited wait.
  return static_cast<int>(std::max<long long>(0, left));
}

}  // namespace

CSerial::~CSerial() {
  if (IsOpen()) Close();
}

// Success is recorded too, so a successful call clears the error LastError showed before.
uint32_t CSerial::Fail(uint32_t error) {
  m_lastError = error;
  return error;
}

uint32_t CSerial::FailErrno() { return Fail(WinErrorFromErrno(errno)); }

uint32_t CSerial::Open(std::string_view name) {
  // Refused while open; the current descriptor and lock stay as they are.
  if (IsOpen()) return Fail(kErrorInvalidHandle);
  std::string path;
  {
    // The store lives only for the lookup, in its own scope.
    RegistryStore store;
    const uint32_t resolved = ResolveSerialDevice(store, name, &path);
    if (resolved != kErrorSuccess) return Fail(resolved);
  }
  // O_NONBLOCK keeps open from waiting for carrier and makes read and write return EAGAIN instead
  // of blocking; O_NOCTTY keeps the device from becoming the process's controlling terminal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FailErrno();
  // Exclusive like a COM port: the lock keeps out every other opener (root
  // included, whom TIOCEXCL does not stop); TIOCEXCL keeps out programs that
  // do not lock.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved because close may overwrite it.
    const int error = errno;
    ::close(fd);
    // EWOULDBLOCK means another descriptor holds the lock, reported like a COM port in use.
    return Fail(error == EWOULDBLOCK ? kErrorAccessDenied : WinErrorFromErrno(error));
  }
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) {
    const int error = errno;
    ::close(fd);
    // ENOTTY means the path is no terminal (a regular file, say).
    return Fail(error == ENOTTY ? kErrorInvalidHandle : WinErrorFromErrno(error));
  }
  ioctl(fd, TIOCEXCL);
  // cfmakeraw turns off echo, line editing and character translation and sets 8 data bits without
  // parity; CLOCAL ignores the modem lines, CREAD enables the receiver.
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cflag &= ~(CRTSCTS | CSTOPB | PARENB);
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  // VMIN and VTIME of 0 make read return at once with whatever is buffered, which is what
  // kNonBlocking promises.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, B9600);
  cfsetospeed(&settings, B9600);
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(WinErrorFromErrno(error));
  }
  // The object's state is set only after every step succeeded, so a failed Open leaves it closed.
  m_fd = fd;
  m_devicePath = path;
  m_mask = 0;
  m_events = 0;
  m_errors = 0;
  m_readTimeouts = ReadTimeouts::kNonBlocking;
  // Baseline for SampleLines; a device that fails the query is never sampled that way.
  m_hasModemLines = ioctl(fd, TIOCMGET, &m_lastModemLines) == 0;
  serial_icounter_struct counters{};
  // Baseline counters, so the first sample reports only what changed since Open.
  m_hasCounters = ioctl(fd, TIOCGICOUNT, &counters) == 0;
  m_lastCounters = Counters{counters.cts, counters.dsr, counters.rng, counters.dcd, counters.brk,
                            counters.frame, counters.overrun, counters.parity, counters.buf_overrun};
  return Fail(kErrorSuccess);
}

uint32_t CSerial::Close() {
  if (!IsOpen()) return Fail(kErrorInvalidHandle);
  ioctl(m_fd, TIOCNXCL);
  const int result = ::close(m_fd);  // also releases the lock
  // The descriptor is dropped even when close fails, so the object counts as closed either way.
  m_fd = -1;
  m_devicePath.clear();
  return result == 0 ? Fail(kErrorSuccess) : FailErrno();
}

uint32_t CSerial::Setup(uint32_t baudRate, int dataBits, Parity parity, StopBits stopBits) {
  if (!IsOpen()) return Fail(kErrorInvalidHandle);
  const auto baud = std::find_if(std::begin(kBaudRates), std::end(kBaudRates),
                                 [&](const BaudRate& b) { return b.rate == baudRate; });
  // The 5 to 8 check also guards the kSizes index below.
  if (baud == std::end(kBaudRates) || dataBits < 5 || dataBits > 8) return Fail(kErrorInvalidParameter);
  // One and a half stop bits exist only with five data bits, where the
  // line discipline's "two" means exactly that.
  if (stopBits == StopBits::kOnePointFive && dataBits != 5) return Fail(kErrorInvalidParameter);
  termios settings{};
  if (tcgetattr(m_fd, &settings) != 0) return FailErrno();
  cfsetispeed(&settings, baud->speed);
  cfsetospeed(&settings, baud->speed);
  constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  // For example, dataBits 7 selects kSizes[2], CS7.
  settings.c_cflag = (settings.c_cflag & ~CSIZE) | kSizes[dataBits - 5];
  // All parity bits are cleared first, so going from mark to none leaves no CMSPAR behind.
  settings.c_cflag &= ~(PARENB | PARODD | CMSPAR);
  settings.c_iflag &= ~(INPCK | ISTRIP);
  switch (parity) {
    case Parity::kNone: break;
    case Parity::kOdd: settings.c_cflag |= PARENB | PARODD; break;
    case Parity::kEven: settings.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is fixed: PARODD makes it always 1 (mark), without PARODD always
    // 0 (space).
    case Parity::kMark: settings.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case Parity::kSpace: settings.c_cflag |= PARENB | CMSPAR; break;
  }
  if (parity != Parity::kNone) settings.c_iflag |= INPCK;
  if (stopBits == StopBits::kOne) {
    settings.c_cflag &= ~CSTOPB;
  } else {
    settings.c_cflag |= CSTOPB;
  }
  if (tcsetattr(m_fd, TCSANOW, &settings) != 0) return FailErrno();
  return Fail(kErrorSuccess);
}

uint32_t CSerial::SetupHandshaking(Handshake handshake) {
  if (!IsOpen()) return Fail(kErrorInvalidHandle);
  termios settings{};
  if (tcgetattr(m_fd, &settings) != 0) return FailErrno();
  // Both kinds of flow control are cleared first, so switching modes keeps nothing of the old one.
  settings.c_cflag &= ~CRTSCTS;
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (handshake == Handshake::kHardware) settings.c_cflag |= CRTSCTS;
  if (handshake == Handshake::kSoftware) settings.c_iflag |= IXON | IXOFF;
  if (tcsetattr(m_fd, TCSANOW, &settings) != 0) return FailErrno();
  // DTR and RTS are raised so that the other end may send.
  if (handshake == Handshake::kHardware && m_hasModemLines) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(m_fd, TIOCMBIS, &lines);
  }
  return Fail(kErrorSuccess);
}

uint32_t CSerial::SetMask(uint32_t events) {
  if (!IsOpen()) return Fail(kErrorInvalidHandle);
  // Only stored; WaitEvent builds its poll set from it when it starts, and GetEventType masks with
  // it.
  m_mask = events;
  return Fail(kErrorSuccess);
}

uint32_t CSerial::SetupReadTimeouts(ReadTimeouts timeouts) {
  if (!IsOpen()) return Fail(kErrorInvalidHandle);
  m_readTimeouts = timeouts;
  return Fail(kErrorSuccess);
}

void CSerial::SampleLines() {
  if (m_hasModemLines) {
    int lines = 0;
    if (ioctl(m_fd, TIOCMGET, &lines) == 0) {
      // XOR of the two samples leaves set exactly the lines that changed, whichever way.
      const int changed = lines ^ m_lastModemLines;
      if (changed & TIOCM_CTS) m_events |= kEvCts;
      if (changed & TIOCM_DSR) m_events |= kEvDsr;
      if (changed & TIOCM_CD) m_events |= kEvRlsd;
      // Ring is reported only when the line turns active, not when it drops.
      if ((changed & TIOCM_RI) && (lines & TIOCM_RI)) m_events |= kEvRing;
      m_lastModemLines = lines;
    }
  }
  serial_icounter_struct now{};
  // Without counters only the modem lines above are sampled.
  if (!m_hasCounters || ioctl(m_fd, TIOCGICOUNT, &now) != 0) return;
  // Counters catch changes shorter than the sampling interval.
  if (now.cts != m_lastCounters.cts) m_events |= kEvCts;
  if (now.dsr != m_lastCounters.dsr) m_events |= kEvDsr;
  if (now.dcd != m_lastCounters.dcd) m_events |= kEvRlsd;
  if (now.rng != m_lastCounters.rng) m_events |= kEvRing;
  // A break sets kCeBreak but not kEvErr; kEvErr comes only from the four counters below.
  if (now.brk != m_lastCounters.brk) {
    m_events |= kEvBreak;
    m_errors |= kCeBreak;
  }
  uint32_t errors = 0;
  if (now.frame != m_lastCounters.frame) errors |= kCeFrame;
  if (now.overrun != m_lastCounters.overrun) errors |= kCeOverrun;
  if (now.parity != m_lastCounters.parity) errors |= kCeRxParity;
  if (now.buf_overrun != m_lastCounters.bufOverrun) errors |= kCeRxOver;
  if (errors) {
    m_errors |= errors;
    m_events |= kEvErr;
  }
  m_lastCounters = Counters{now.cts, now.dsr, now.rng, now.dcd, now.brk, now.frame, now.overrun, now.parity, now.buf_overrun};
}

uint32_t CSerial::WaitEvent(const SerialStopEvent* stop, int timeoutMs) {
  if (!IsOpen()) return Fail(kErrorInvalidHandle);
  // Sampling only when the mask asks for modem events and the device answers at least one kind of
  // query.
  const bool sample = (m_mask & kModemEvents) && (m_hasModemLines || m_hasCounters);
  const bool limited = timeoutMs >= 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
  // Without kEvRxChar the device entry asks for nothing, yet poll still reports hang-up and errors
  // on it.
  pollfd entries[2] = {{m_fd, static_cast<short>((m_mask & kEvRxChar) ? POLLIN : 0), 0},
                       {stop ? stop->fd() : -1, POLLIN, 0}};
  for (;;) {
    int wait = Remaining(limited, deadline);
    // For example, a 50 ms timeout with sampling waits 20, 20 and then 10 ms; with no limit each
    // slice is 20 ms.
    if (sample) wait = wait < 0 ? kSampleIntervalMs : std::min(wait, kSampleIntervalMs);
    const int ready = poll(entries, 2, wait);
    if (ready < 0) {
      // The deadline stays fixed, so interrupted time still counts against the timeout.
      if (errno == EINTR) continue;
      return FailErrno();
    }
    // The stop event is checked first, so it wins over pending data.
    if (entries[1].revents & POLLIN) return Fail(kErrorOperationAborted);
    if (entries[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      // The device is gone (unplugged, link closed); what it sent before
      // is still handed out first.
      int buffered = 0;
      // With bytes still buffered the loop goes on, so they are reported through POLLIN.
      if (ioctl(m_fd, FIONREAD, &buffered) != 0 || buffered <= 0) return Fail(kErrorGenFailure);
    }
    if (entries[0].revents & POLLIN) m_events |= kEvRxChar;
    if (sample) SampleLines();
    // Events recorded in earlier waits and not yet taken count too, so the wait returns at once
    // while any are pending.
    if (m_events & m_mask) return Fail(kErrorSuccess);
    // Checked after sampling, so a change seen in the last slice still counts.
    if (limited && Remaining(true, deadline) == 0) return Fail(kErrorTimeout);
  }
}

uint32_t CSerial::GetEventType() {
  const uint32_t events = m_events & m_mask;
  // Clears every recorded bit, those outside the mask included.
  m_events = 0;
  return events;
}

uint32_t CSerial::GetError() {
  // Samples first so that counter changes since the last wait are included; error flags come only
  // from the counters.
  if (IsOpen() && m_hasCounters) SampleLines();
  const uint32_t errors = m_errors;
  m_errors = 0;
  return errors;
}

bool CSerial::ModemLine(int bit) const {
  int lines = 0;
  // False also when the port is closed or the query fails.
  return IsOpen() && m_hasModemLines && ioctl(m_fd, TIOCMGET, &lines) == 0 && (lines & bit) != 0;
}

bool CSerial::GetCTS() const { return ModemLine(TIOCM_CTS); }
bool CSerial::GetDSR() const { return ModemLine(TIOCM_DSR); }
bool CSerial::GetRLSD() const { return ModemLine(TIOCM_CD); }
bool CSerial::GetRing() const { return ModemLine(TIOCM_RI); }

uint32_t CSerial::Read(void* buffer, size_t size, size_t* read, const SerialStopEvent* stop, int timeoutMs) {
  *read = 0;
  if (!IsOpen()) return Fail(kErrorInvalidHandle);
  // The descriptor is non-blocking with VMIN 0, so blocking mode waits with poll before reading.
  if (m_readTimeouts == ReadTimeouts::kBlocking) {
    pollfd entries[2] = {{m_fd, POLLIN, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
    int ready = 0;
    do {
      // -1 waits without limit; an interrupted poll starts again with the full timeout.
      ready = poll(entries, 2, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return FailErrno();
    if (entries[1].revents & POLLIN) return Fail(kErrorOperationAborted);
    // A timeout is success with zero bytes read.
    if (ready == 0) return Fail(kErrorSuccess);
  }
  for (;;) {
    // May return fewer bytes than size; 0 bytes is still success.
    const ssize_t n = ::read(m_fd, buffer, size);
    if (n >= 0) {
      *read = static_cast<size_t>(n);
      return Fail(kErrorSuccess);
    }
    if (errno == EINTR) continue;
    // EAGAIN means nothing is buffered: success with zero bytes.
    if (errno == EAGAIN) return Fail(kErrorSuccess);
    return FailErrno();
  }
}

uint32_t CSerial::Write(const void* data, size_t size, size_t* written, int timeoutMs) {
  size_t done = 0;
  if (written) *written = 0;
  if (!IsOpen()) return Fail(kErrorInvalidHandle);
  // A negative timeout counts as 0: no waiting, the write gives up at the first full buffer.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t result = kErrorSuccess;
  while (done < size) {
    const ssize_t n = ::write(m_fd, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // A write of 0 bytes falls through to waiting for room.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      result = WinErrorFromErrno(errno);
      break;
    }
    // The device takes nothing now (flow control, full buffer): wait for
    // room until the time-out, after which the rest is given up.
    const int left = Remaining(true, deadline);
    pollfd entry{m_fd, POLLOUT, 0};
    // With no time left poll is skipped and the result is kErrorTimeout.
    const int ready = left > 0 ? poll(&entry, 1, left) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      result = WinErrorFromErrno(errno);
      break;
    }
    if (ready == 0) {
      result = kErrorTimeout;
      break;
    }
    if (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      result = kErrorGenFailure;
      break;
    }
  }
  // The count is reported even on failure, so the caller learns how much went out.
  if (written) *written = done;
  return Fail(result);
}

}  // namespace platform
