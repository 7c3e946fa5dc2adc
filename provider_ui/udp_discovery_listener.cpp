/*
 * Start builds a Shared block holding the settings, the socket and the callback, binds the socket,
 * records the port actually bound, and starts the reader thread with its own shared_ptr. The
 * reader polls so it notices the stop signal, receives each datagram, and hands it to
 * TakeDatagram, which passes announcements to an AnnouncementHandler. Reports go through
 * foundMutex and are skipped once stopping is set. Stop therefore returns only after any report in
 * progress has ended, then joins the thread. The socket closes when the last Shared holder lets
 * go.
 */
#include "provider_ui/udp_discovery_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/trace_log.h"

namespace {

constexpr int kPollMs = 100;

}  // namespace

struct UdpDiscoveryListener::Shared {
  explicit Shared(DiscoverySettings s) : settings(s) {}
  ~Shared() {
    // Because the destructor closes the socket, the early returns in Start close it when their
    // local shared_ptr goes away.
    if (socket >= 0) close(socket);
  }
  const DiscoverySettings settings;
  int socket = -1;
  std::mutex foundMutex;  // held while a device is reported, so Stop can wait it out
  bool stopping = false;  // under foundMutex
  AnnouncementHandler::Found found;
};

UdpDiscoveryListener::UdpDiscoveryListener(DiscoverySettings settings) : m_settings(settings) {}

UdpDiscoveryListener::~UdpDiscoveryListener() {
  Stop();
}

bool UdpDiscoveryListener::Start(AnnouncementHandler::Found found) {
  FunctionTrace trace("StartReadUDPDataThread()");
  auto shared = std::make_shared<Shared>(m_settings);
  shared->found = std::move(found);
  shared->socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (shared->socket < 0) {
    TraceStream(ERROR) << "ReceiveDiscoveryInfos(): Error: Cannot create socket, error code: 0x" << std::hex << errno
                       << std::dec << std::endl;
    return false;
  }
  const int reuse = 1;
  setsockopt(shared->socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(m_settings.port);
  if (bind(shared->socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    TraceStream(ERROR) << "ReceiveDiscoveryInfos(): Error: Bind, error code: 0x" << std::hex << errno << std::dec
                       << std::endl;
    return false;
  }
  socklen_t length = sizeof(address);
  // With port 0 the system picks a free port, and getsockname reads back which one it chose.
  getsockname(shared->socket, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  // Stored before the thread starts and reset if it fails, so Stop sees Shared only for a running
  // reader.
  m_shared = shared;
  const uint32_t error =
      m_thread.Start([shared](const platform::StopSignal& stop) { ReadUDPDataThreadProc(shared, stop); });
  if (error != 0) {
    TraceStream(ERROR) << "CreateThread failed, err=" << error << std::endl;
    m_shared.reset();
    return false;
  }
  TraceStream(INFO) << "StartReadUDPDataThread(): Thread successfully started" << std::endl;
  return true;
}

void UdpDiscoveryListener::Stop() {
  // Does nothing before Start, after a failed Start or on a second call.
  if (!m_shared) return;
  {
    std::lock_guard lock(m_shared->foundMutex);
    m_shared->stopping = true;
  }
  m_thread.StopAndJoin(platform::Thread::kDefaultStopTimeout);
  m_shared.reset();
}

void UdpDiscoveryListener::TakeDatagram(const char* buffer, std::size_t received, const DiscoverySettings& settings,
                                        AnnouncementHandler& handler) {
  TraceStream(DEBUG) << "ReceiveDiscoveryInfos(): recvfrom returned " << received << std::endl;
  // recv with MSG_TRUNC returns the full datagram length. A 3000-byte datagram reports 3000 and is
  // dropped, an exactly 2048-byte one is dropped too, and a 2047-byte one is kept.
  if (received >= kReceiveBufferSize) {
    TraceStream(WARNING) << "ReceiveDiscoveryInfos(): datagram of " << received
                         << " bytes fills the receive buffer, dropped" << std::endl;
    return;
  }
  const auto plaintext = OpenDatagram(std::string_view(buffer, received), settings);
  if (!plaintext) {
    TraceStream(WARNING) << "ReceiveDiscoveryInfos(): datagram does not decrypt, dropped" << std::endl;
    return;
  }
  handler.HandleMessage(*plaintext);
}

void UdpDiscoveryListener::ReadUDPDataThreadProc(const std::shared_ptr<Shared>& shared,
                                                 const platform::StopSignal& stop) {
  // The callback captures shared by reference; this is valid because the thread function holds it
  // for the reader's whole life.
  AnnouncementHandler handler(kDeviceKindWifi, [&shared](const DiscoveredDevice& device) {
    std::lock_guard lock(shared->foundMutex);
    if (!shared->stopping) shared->found(device);
  });
  char buffer[kReceiveBufferSize];
  while (!stop.Raised()) {
    pollfd entry{shared->socket, POLLIN, 0};
    const int ready = poll(&entry, 1, kPollMs);
    // A poll timeout or an interrupted poll loops back to check the stop signal; any other poll
    // error ends the reader.
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    if (ready < 0) break;
    // MSG_TRUNC makes recv report the datagram's true length even though at most
    // kReceiveBufferSize bytes are copied.
    const ssize_t received = recv(shared->socket, buffer, kReceiveBufferSize, MSG_TRUNC);
    if (received < 0) {
      if (errno == EINTR) continue;
      TraceStream(ERROR) << "ReceiveDiscoveryInfos(): Error: recvfrom, error code: 0x" << std::hex << errno
                         << std::dec << std::endl;
      break;
    }
    TakeDatagram(buffer, static_cast<std::size_t>(received), shared->settings, handler);
  }
  TraceStream(INFO) << "ReceiveDiscoveryInfos(): Socket read request interrupted!" << std::endl;
}
