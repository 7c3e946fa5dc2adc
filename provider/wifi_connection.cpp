/*
 * Connects a WiFi line to the phone app over TCP and keeps that link up. Connect starts a connect
 * thread running ConnectProvider, which reloads the configuration, picks or resolves an address
 * and retries ConnectOnce until it succeeds or is woken; on success it starts a reader thread that
 * hands received bytes to HandleMessage. Every wait goes through WaitFor, which also polls the
 * eventfd m_wake, so ShutdownConnectionLayer can signal it, join the connect thread and then the
 * reader, and only then close the socket. The wake stays readable until DrainWake, which Connect
 * calls before it starts a new connect thread.
 */
#include "provider/wifi_connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iomanip>

#include "common/trace_log.h"
#include "platform/net/socket_errors.h"
#include "provider/connection_observer.h"
#include "provider/line_configuration.h"

namespace {

// A connect that hears nothing gives up after this long (about what the
// system's own SYN retries take elsewhere) and counts as failed.
constexpr int kConnectTimeoutMs = 20000;
// Line open re-checks for a line close this often while it waits.
constexpr uint32_t kConnectWaitSliceMs = 250;
// Seconds the activity time is moved back so the observer reconnects at once.
constexpr int64_t kReconnectBackdateSeconds = 1000;

// The first IPv4 address of `name` in dotted form; empty when none.
std::string ResolveIPv4(const std::string& name) {
  // Only AF_INET results are asked for, so a name that has only IPv6 addresses resolves to empty.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // An empty name returns empty without a lookup; the resolver's error code is dropped, and
  // callers only see the empty string.
  if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return {};
  }
  char text[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr;
  // Freed only after inet_ntop, because `address` points into the list getaddrinfo allocated.
  freeaddrinfo(found);
  return ok ? std::string(text) : std::string();
}

void TraceThreadStart(uint32_t error) {
  if (error == 0) {
    TraceStream(INFO) << "Thread successfully started" << std::endl;
  } else {
    TraceStream(ERROR) << "CreateThread failed, err=" << error << std::endl;
  }
}

// Waits for `thread` as long as it takes; the first 5 s silently, then with a
// trace. Its body uses this connection, so it must never outlive it; the
// bodies end as soon as the wake-up is signalled, so this does not hang.
void AwaitThreadEnd(platform::Thread& thread, const char* name) {
  // A thread that is not running is still joined, with a zero wait that does not block, so one
  // that ended by itself is reaped.
  if (!thread.Running()) {
    thread.Join(std::chrono::milliseconds(0));
    return;
  }
  TraceStream(DEBUG) << "Waiting for " << name << " end" << std::endl;
  while (!thread.Join(platform::Thread::kDefaultStopTimeout)) {
    TraceStream(ERROR) << name << " shutdown timeout!!!" << std::endl;
  }
}

}  // namespace

bool IsDottedIPv4(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

void SetWifiAddress(WifiConnectionSettings* wifi, const std::string& address) {
  wifi->Hostname = address;
  if (IsDottedIPv4(address)) {
    wifi->TcpConnectionMode = kTcpConnectionIpAddress;
    wifi->IPAddress = address;
  } else {
    wifi->TcpConnectionMode = kTcpConnectionHostname;
    wifi->IPAddress.clear();
  }
}

WifiConnection::WifiConnection(IPhoneLine* line) : PacketServiceLayerBase(line) {
  FunctionTrace trace("WifiConnection::WifiConnection()");
  // Non-blocking, so SignalWake and DrainWake never block; its counter starts at zero, so it stays
  // unreadable until the first shutdown. If it cannot be created, both functions skip it and poll
  // ignores the negative descriptor.
  m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_wake < 0) {
    TraceStream(ERROR) << "Cannot create the wake-up descriptor: " << std::strerror(errno) << std::endl;
  }
  StartConnectionObserver();
}

WifiConnection::~WifiConnection() {
  // The link is shut down first, because its threads still poll m_wake; only after that is the
  // descriptor closed.
  ShutdownConnection();
  if (m_wake >= 0) close(m_wake);
}

void WifiConnection::ShutdownConnectionLayer() {
  FunctionTrace trace("WifiConnection::ShutdownConnectionLayer()");
  // Cleared first, so SendRawMessage drops messages while the link goes down.
  SetConnected(false);
  // Ends every WaitFor at once, in the connect and reader threads alike; the wake stays set, so
  // every later wait also ends until Connect drains it.
  SignalWake();
  CloseTCPConnection();
  // The connect thread is joined before the reader because it is the thread that starts readers;
  // once both have ended, no thread uses the descriptor, so it can be closed.
  WaitForCommThreadEnd();
  WaitForSocketReadThreadEnd();
  std::lock_guard lock(m_socketMutex);
  if (m_socket >= 0) close(m_socket);
  m_socket = -1;
}

void WifiConnection::CloseTCPConnection() {
  // Shut down only: the descriptor is closed once no thread can use it.
  std::lock_guard lock(m_socketMutex);
  // shutdown makes a blocked or later recv return 0 and a send fail, while the descriptor number
  // stays taken.
  if (m_socket >= 0) shutdown(m_socket, SHUT_RDWR);
}

LONG WifiConnection::Connect() {
  FunctionTrace trace("WifiConnection::Connect()");
  const std::string lineName = line()->getConfiguration().getLineName();
  uint32_t error = 0;
  // The named manual-reset events are created once and only reset on later connects, so a signal
  // left from an earlier connect is not taken as this connect's result.
  if (!m_deviceConnectedEvent.IsOpen()) {
    error = m_deviceConnectedEvent.Create("_waitForDeviceConnectedEvent" + lineName, platform::EventReset::kManual,
                                          false);
  }
  // Without the connected event there is nothing to wait on, so the link is shut down and line
  // open fails. A missing error event is only traced, and the wait then watches the connected
  // event alone.
  if (error != 0 || !m_deviceConnectedEvent.Reset()) {
    TraceStream(ERROR) << "Error creating _waitForDeviceConnectedEvent: Error: " << error << std::endl;
    ShutdownConnection();
    return LINEERR_OPERATIONFAILED;
  }
  if (!m_connectionErrorEvent.IsOpen()) {
    error = m_connectionErrorEvent.Create("_connectionErrorEventName" + lineName, platform::EventReset::kManual,
                                          false);
  }
  if (error != 0 || !m_connectionErrorEvent.Reset()) {
    TraceStream(ERROR) << "Error creating _connectionErrorEventName: Error: " << error << std::endl;
  }

  // The wake from an earlier shutdown is still readable; without draining it, the new connect loop
  // would end before its first attempt.
  DrainWake();
  StartWifiCommThread();

  std::array<platform::NamedEvent*, 2> events{&m_deviceConnectedEvent, &m_connectionErrorEvent};
  // Index 0 is the connected event and index 1 the error event; 8000 ms in 250 ms slices gives at
  // most 32 slices.
  const std::size_t count = m_connectionErrorEvent.IsOpen() ? 2 : 1;
  // Waited for in slices, so a line close during a reconnect is not held up.
  for (uint32_t waited = 0; waited < kConnectWaitMs && !ShutdownRequested(); waited += kConnectWaitSliceMs) {
    const auto result = platform::WaitForAny(std::span(events.data(), count), kConnectWaitSliceMs);
    if (result.result == platform::WaitResult::kSignaled) {
      // Either event ends the wait with 0: after a failed first attempt the connect thread keeps
      // retrying, so line open still succeeds.
      TraceStream(INFO) << (result.index == 0 ? "LineOpen successful" : "LineOpen failed") << std::endl;
      return 0;
    }
    // A wait error ends the wait early and takes the timeout path below.
    if (result.result != platform::WaitResult::kTimeout) break;
  }
  TraceStream(WARNING) << "Timeout->Android Device not responding: Timeout reached -> Try connect in async mode!"
                       << std::endl;
  return 0;
}

void WifiConnection::Reconnect() {
  FunctionTrace trace("WifiConnection::Reconnect()");
  if (ShutdownRequested()) {
    TraceStream(DEBUG) << "shutdownFlag: set" << std::endl;
    return;
  }
  TraceStream(DEBUG) << "shutdownFlag: not set" << std::endl;
  // The wake-up, not the line's shutdown flag, stops the old threads: a line
  // close arriving meanwhile keeps its flag and is seen below.
  ShutdownConnectionLayer();
  if (ShutdownRequested()) return;
  Connect();
}

void WifiConnection::SendRawMessage(const std::string& message) {
  // CR LF ends each message. The message is traced even when it is then dropped because the link
  // is down.
  const std::string wire = message + "\r\n";
  TraceStream(DEBUG) << "Message " << wire << std::endl;
  if (!IsConnected()) return;
  std::lock_guard lock(m_socketMutex);
  if (m_socket < 0) return;
  // One send as the phone sees it. A phone that stopped reading fills the
  // buffers; the rest is then waited for through WaitFor, so a line close
  // ends the wait instead of waiting for the phone under this lock.
  std::size_t sent = 0;
  while (sent < wire.size()) {
    // MSG_NOSIGNAL turns a write to a socket the peer closed into an EPIPE error instead of a
    // SIGPIPE.
    const ssize_t result = send(m_socket, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
    if (result > 0) {
      sent += static_cast<std::size_t>(result);
      continue;
    }
    if (result < 0 && errno == EINTR) continue;
    // A wake-up makes WaitFor return -1, which ends the loop with the rest unsent; a send that
    // returns 0 or fails with any other error ends it too.
    if (result < 0 && errno == EAGAIN && WaitFor(m_socket, POLLOUT, -1) > 0) continue;
    break;
  }
  if (sent < wire.size()) {
    TraceStream(ERROR) << "Send Error!" << std::endl;
  }
}

void WifiConnection::RequestReconnect() {
  // Only the stamp changes, so the reader thread can call this. Running a reconnect on the reader
  // itself would make ShutdownConnectionLayer wait for the reader's own end.
  SetLastActivity(ConnectionObserver::Now() - kReconnectBackdateSeconds);
}

void WifiConnection::StartWifiCommThread() {
  FunctionTrace trace("WifiConnection::StartWifiCommThread()");
  std::lock_guard lock(m_commThreadMutex);
  m_commThread.Join(std::chrono::milliseconds(0));  // an earlier loop that ended by itself
  // Under m_commThreadMutex, so a start and WaitForCommThreadEnd cannot overlap.
  TraceThreadStart(m_commThread.Start([this](const platform::StopSignal&) { ConnectProvider(); }));
}

void WifiConnection::StartMessageReceiver() {
  FunctionTrace trace("WifiConnection::StartMessageReceiver()");
  int socket = -1;
  {
    std::lock_guard lock(m_socketMutex);
    // The reader gets a copy of the descriptor taken under the lock, so a later ConnectOnce that
    // replaces m_socket does not change which socket this reader reads.
    socket = m_socket;
  }
  m_readerThread.Join(std::chrono::milliseconds(0));
  TraceThreadStart(m_readerThread.Start([this, socket](const platform::StopSignal&) { SocketReaderProc(socket); }));
}

void WifiConnection::WaitForCommThreadEnd() {
  std::lock_guard lock(m_commThreadMutex);
  AwaitThreadEnd(m_commThread, "CommThread");
}

void WifiConnection::WaitForSocketReadThreadEnd() {
  // No lock here: readers are started only by the connect thread, which ShutdownConnectionLayer
  // has already joined.
  AwaitThreadEnd(m_readerThread, "hSocketReaderThread");
}

bool WifiConnection::AddressedByName() {
  const WifiConnectionSettings wifi = line()->getConfiguration().getWifiSettings();
  // True only when ChooseAddress does a lookup, that is name mode with a host name that is not
  // dotted; ConnectProvider passes it on when it turns errno into a failure.
  return wifi.TcpConnectionMode != kTcpConnectionIpAddress && !IsDottedIPv4(wifi.Hostname);
}

std::string WifiConnection::ChooseAddress() {
  LineConfiguration& configuration = line()->getConfiguration();
  WifiConnectionSettings wifi = configuration.getWifiSettings();
  // Static mode uses IPAddress as stored, which may be empty; an empty address then fails in
  // ConnectOnce with EDESTADDRREQ.
  if (wifi.TcpConnectionMode == kTcpConnectionIpAddress) {
    TraceStream(INFO) << "Using static IP Address: " << wifi.IPAddress << std::endl;
    return wifi.IPAddress;
  }
  // A dotted host name in name mode is used with no lookup and leaves IPAddress untouched.
  if (IsDottedIPv4(wifi.Hostname)) return wifi.Hostname;
  TraceStream(INFO) << "Resolving Hostname: " << wifi.Hostname << std::endl;
  const std::string resolved = ResolveIPv4(wifi.Hostname);
  if (resolved.empty()) {
    TraceStream(WARNING) << "Hostname not found or invalid, trying stored IP Address!" << std::endl;
    // The fallback is the last address stored, which may be empty.
    return wifi.IPAddress;
  }
  if (resolved != wifi.IPAddress) {
    wifi.IPAddress = resolved;
    configuration.setWifiSettings(wifi);
    line()->SaveConfiguration();
  }
  return resolved;
}

bool WifiConnection::ConnectProvider() {
  FunctionTrace trace("WifiConnection::ConnectProvider()");
  // When a connect loop is already running, this returns true at once and leaves the outcome to
  // that loop.
  if (IsConnecting()) return true;
  SetConnecting(true);
  SetConnected(false);
  // Ends on line close, on success or once the wake is signalled. The configuration is reloaded
  // every round, so changes made in the meantime apply to the next attempt.
  while (!ShutdownRequested() && !IsConnected() && !WakeSignalled()) {
    line()->LoadConfiguration();
    const std::string address = ChooseAddress();
    const uint16_t port = static_cast<uint16_t>(line()->getConfiguration().getWifiSettings().Port);
    TraceStream(INFO) << "Connecting to: " << address << ":" << port << std::endl;
    const Attempt attempt = ConnectOnce(address, port);
    if (attempt == Attempt::kConnected) {
      TraceStream(INFO) << "Device connected" << std::endl;
      // As on failure, the line learns the outcome (an empty failure clears the record) before
      // m_deviceConnectedEvent wakes line open; the reader starts last, once the socket is stored.
      ResetConnectionState();
      SetConnected(true);
      SetLastActivity(ConnectionObserver::Now());
      line()->OnLinkFailure({});
      m_deviceConnectedEvent.Set();
      line()->OnConnected();
      StartMessageReceiver();
      break;
    }
    // An interrupted connect or a line close ends the loop with no failure report and no error
    // event.
    if (attempt == Attempt::kInterrupted || ShutdownRequested()) {
      SetConnected(false);
      break;
    }
    // errno is read at once, before tracing can change it; ConnectOnce left the reason there.
    const int error = errno;
    const uint32_t socketError = platform::SocketErrorFromErrno(error);
    TraceStream(ERROR) << "Connect-Error: 0x" << std::hex << socketError << std::dec << " (" << socketError << ")"
                       << std::endl;
    TraceStream(ERROR) << "Connect not successful, wait..." << std::endl;
    // Told before the error event: line open and a dial read it once woken.
    line()->OnLinkFailure(address.empty() && WifiAddressMissing(line()->getConfiguration().getWifiSettings())
                              ? LineFailure{LineFailureCode::kNoAddress, {}}
                              : ConnectFailureFromErrno(error, AddressedByName()));
    m_connectionErrorEvent.Set();
    line()->OnNewCallState(LINECALLSTATE_IDLE);
    // The pause polls only the wake-up, so a shutdown cuts the 5000 ms short.
    WaitFor(-1, 0, static_cast<int>(kRetryPauseMs));
    SetConnected(false);
  }
  SetConnecting(false);
  // False when the line is shut down, or when the wake was signalled before any connect succeeded.
  if (ShutdownRequested() || (WakeSignalled() && !IsConnected())) {
    TraceStream(INFO) << "Connection interrupted for shutdown" << std::endl;
    return false;
  }
  return true;
}

// On failure errno tells why.
WifiConnection::Attempt WifiConnection::ConnectOnce(const std::string& address, uint16_t port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  // An address that does not parse, the empty one included, fails with EDESTADDRREQ, so the caller
  // still finds a reason in errno.
  if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
    errno = EDESTADDRREQ;
    return Attempt::kFailed;
  }
  // Non-blocking, so connect returns EINPROGRESS and the wake-up can cut the wait below short.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    TraceStream(ERROR) << "Invalid Socket " << std::strerror(errno) << std::endl;
    return Attempt::kFailed;
  }
  int error = 0;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      // Writable means the handshake has finished, whether it worked or not, and SO_ERROR then
      // tells which. -1 means the wake was signalled; 0 means 20 s passed, which is recorded as
      // ETIMEDOUT.
      const int ready = WaitFor(fd, POLLOUT, kConnectTimeoutMs);
      if (ready < 0) {
        close(fd);
        return Attempt::kInterrupted;
      }
      socklen_t length = sizeof(error);
      if (ready == 0) {
        error = ETIMEDOUT;
      } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
      }
    }
  }
  if (error != 0) {
    close(fd);
    errno = error;
    return Attempt::kFailed;
  }
  // Phone messages are short and answered one by one: send each at once.
  const int noDelay = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
  // The socket stays non-blocking: receive and send wait through WaitFor.
  std::lock_guard lock(m_socketMutex);
  // A descriptor left from an earlier connect is closed when it is replaced.
  if (m_socket >= 0) close(m_socket);
  m_socket = fd;
  return Attempt::kConnected;
}

void WifiConnection::SocketReaderProc(int socket) {
  FunctionTrace trace("WifiConnection::SocketReaderProc()");
  while (!ShutdownRequested()) {
    // Returns -1 only on the wake or a poll failure; other revents, errors and hang-ups included,
    // fall through to recv, which reports them.
    if (WaitFor(socket, POLLIN, -1) < 0) {
      TraceStream(INFO) << "Connection closed (WSAEINTR)" << std::endl;
      return;
    }
    char buffer[kReceiveBufferSize];
    // At most kReceiveBufferSize bytes per round, so a longer burst is handed over in several
    // pieces.
    const ssize_t received = recv(socket, buffer, sizeof(buffer), 0);
    if (received > 0) {
      // All of it: a NUL among the bytes must not cost the messages after it.
      HandleMessage(std::string_view(buffer, static_cast<std::size_t>(received)));
      continue;
    }
    // A zero-byte or failed receive after a shutdown is expected, since shutdown(SHUT_RDWR) causes
    // it, so the reader ends quietly with no reconnect.
    if (WakeSignalled()) {
      TraceStream(INFO) << "Connection closed (WSAEINTR)" << std::endl;
      return;
    }
    if (received == 0) {
      TraceStream(WARNING) << "Connection closed by the other side, try reconnect" << std::endl;
      RequestReconnect();
      return;
    }
    const int error = errno;
    // EAGAIN can follow a readiness report with nothing to read, because the socket is
    // non-blocking.
    if (error == EINTR || error == EAGAIN) continue;
    const uint32_t socketError = platform::SocketErrorFromErrno(error);
    // An aborted connection ends the reader without a reconnect request; a reset, like a peer
    // close, asks for one; any other error is only traced.
    if (socketError == platform::kWsaEConnAborted) {
      TraceStream(WARNING) << "Connection closed (WSAECONNABORTED)" << std::endl;
    } else if (socketError == platform::kWsaEConnReset) {
      TraceStream(WARNING) << "Connection closed (WSAECONNRESET)" << std::endl;
      RequestReconnect();
    } else {
      TraceStream(ERROR) << "Connection error: 0x" << std::hex << socketError << std::endl;
    }
    return;
  }
}

int WifiConnection::WaitFor(int fd, short events, int timeoutMs) const {
  std::array<pollfd, 2> entries{pollfd{m_wake, POLLIN, 0}, pollfd{fd, events, 0}};
  const nfds_t count = fd >= 0 ? 2 : 1;
  // With a negative timeout the deadline is not used and poll waits without limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int left = timeoutMs;
    if (timeoutMs >= 0) {
      left = static_cast<int>(std::max<int64_t>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                 .count()));
    }
    const int ready = poll(entries.data(), count, left);
    // A signal restarts poll with the time left: 20000 ms interrupted after 12000 ms polls for
    // 8000 more.
    if (ready < 0 && errno == EINTR) continue;
    // The wake wins even when fd is ready at the same moment, so a shutdown is never missed.
    if (ready < 0 || (entries[0].revents & POLLIN) != 0) return -1;
    if (ready == 0) return 0;
    // May hold POLLERR or POLLHUP instead of the events asked for; callers go on to send or recv,
    // which report the error.
    return entries[1].revents;
  }
}

bool WifiConnection::WakeSignalled() const {
  pollfd entry{m_wake, POLLIN, 0};
  // Only polls and never reads, so the wake stays set for every other thread that checks it.
  return poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

void WifiConnection::SignalWake() {
  const uint64_t one = 1;
  // EAGAIN only means the counter is at its maximum, so the wake is already set.
  if (m_wake >= 0 && write(m_wake, &one, sizeof(one)) < 0 && errno != EAGAIN) {
    TraceStream(ERROR) << "Cannot signal the wake-up: " << std::strerror(errno) << std::endl;
  }
}

void WifiConnection::DrainWake() {
  uint64_t count = 0;
  // A read returns and clears the whole counter; the loop ends when the non-blocking read finds
  // nothing left.
  while (m_wake >= 0 && read(m_wake, &count, sizeof(count)) > 0) {
  }
}
