#include "platform/net/socket_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <deque>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <asio.hpp>
#include <asio/ssl.hpp>

#include "platform/net/asio_support.h"
#include "platform/net/refusal_bursts.h"
#include "platform/net/socket_errors.h"
#include "platform/net/tls_context.h"

namespace platform {

namespace {

using asio::ip::tcp;
using Strand = asio::strand<asio::io_context::executor_type>;
using StrandSocket = tcp::socket::rebind_executor<Strand>::other;
using StrandTimer = asio::steady_timer::rebind_executor<Strand>::other;
using TlsStream = asio::ssl::stream<StrandSocket&>;

// What one TLS read takes: a whole record, the most the stream hands over
// at a time.
constexpr size_t kTlsReadChunk = 16384;


// Accept failures that concern only the one pending connection (it was
// aborted or refused by a filter before it was taken); accepting goes on.
bool IsTransientAcceptError(const asio::error_code& error) {
  if (error.category() != asio::system_category()) return false;
  switch (error.value()) {
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case EINTR:
    case EAGAIN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// Accept failures that say the process or the system has no descriptor
// (or buffer) left for one more socket: the pending client is still
// waiting, and waiting again at once would only fail again.
bool IsDescriptorShortage(const asio::error_code& error) {
  if (error.category() != asio::system_category()) return false;
  return error.value() == EMFILE || error.value() == ENFILE || error.value() == ENOBUFS || error.value() == ENOMEM;
}

// How long accepting rests when a shortage could not be relieved at once.
constexpr std::chrono::milliseconds kShortagePause{100};

// A descriptor kept in reserve, so that a pending client can still be
// taken and closed when the process has run out.
int OpenSpareDescriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// The text the resolver gets for an empty address: the local host name.
std::string HostOrLocalName(std::string_view address) {
  if (!address.empty()) return std::string(address);
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return "localhost";
  return name.data();
}

}  // namespace

class CSocketServer::Run : public std::enable_shared_from_this<CSocketServer::Run> {
 public:
  class Connection;

  Run(ISocketServerHandler* handler, const Options& options)
      : m_handler(handler ? handler : &m_silentHandler),
        m_options(options),
        m_acceptStrand(asio::make_strand(m_io)),
        m_acceptor(m_acceptStrand),
        m_acceptPause(m_acceptStrand),
        m_burstTimer(m_acceptStrand),
        m_bursts(options.refusalQuiet),
        m_tls(options.tls) {}

  ~Run() {
    Join();
    if (m_spare >= 0) ::close(m_spare);
  }

  uint32_t Open(std::string_view address, std::string_view port) {
    asio::error_code error;
    tcp::resolver resolver(m_io);
    const std::string service = port.empty() ? std::string("0") : std::string(port);
    auto results = resolver.resolve(tcp::v4(), HostOrLocalName(address), service,
                                    tcp::resolver::passive, error);
    if (error) return net_detail::SocketErrorFromAsio(error);
    if (results.empty()) return kWsaHostNotFound;
    const tcp::endpoint endpoint = results.begin()->endpoint();
    m_acceptor.open(endpoint.protocol(), error);
    if (!error) m_acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) m_acceptor.bind(endpoint, error);
    if (!error) m_acceptor.listen(asio::socket_base::max_listen_connections, error);
    // The reserve's direct accept must never wait.
    if (!error) m_acceptor.native_non_blocking(true, error);
    if (error) return net_detail::SocketErrorFromAsio(error);
    m_spare = OpenSpareDescriptor();
    m_local = net_detail::ToSocketAddress(m_acceptor.local_endpoint(error));
    return 0;
  }

  void Start(unsigned threads) {
    m_listening = true;
    asio::post(m_acceptStrand, [self = shared_from_this()] {
      self->m_handler->OnThreadBegin(self->m_local);
      self->m_handler->OnServerLoopEntered();
      self->Accept();
    });
    for (unsigned i = 0; i < std::max(1u, threads); ++i) {
      m_threads.emplace_back([this] { m_io.run(); });
    }
  }

  // Closes the listener and, through it, every connection. Nothing to do
  // once accepting has ended: the pool may have run out of work already, and
  // a handler posted then would never run and would keep this run alive.
  // Posting under the lock is safe: until accepting ends the accept keeps
  // the pool running.
  void RequestStop() {
    std::lock_guard lock(m_connectionsMutex);
    if (m_acceptEnded) return;
    asio::post(m_acceptStrand, [self = shared_from_this()] { self->EndAccepting(); });
  }

  // Waits for the pool; every callback has run when it returns.
  void Join() {
    for (auto& thread : m_threads) {
      if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    }
  }

  bool IsListening() const { return m_listening; }
  const SocketAddress& Local() const { return m_local; }

  size_t ConnectionCount() const {
    std::lock_guard lock(m_connectionsMutex);
    return m_connections.size();
  }

  size_t Broadcast(std::string_view data);
  bool Send(ConnectionId connection, std::string_view data);
  bool CloseConnection(ConnectionId connection);
  bool MarkProven(ConnectionId connection);
  bool ReplaceTls(std::shared_ptr<const CTlsCredentials> tls);

 private:
  void Accept();
  void OnAccepted(const asio::error_code& error, StrandSocket socket);
  // Out of descriptors: makes room where it can, takes and closes the
  // pending client with the reserve descriptor, and accepts again at once
  // or after a short rest, never in a tight loop.
  void RelieveShortage();
  // Under m_connectionsMutex: the bound that a new client from `host` would
  // pass (empty when it fits), after closing connections that have not
  // proved themselves in time when that makes room.
  std::string AdmissionProblem(const std::string& host, std::vector<std::shared_ptr<Connection>>* reaped);
  // Under m_connectionsMutex: takes the oldest connections that have not
  // proved themselves within the deadline (only those from `host` unless it
  // is null) off the counts, up to `wanted`, for closing.
  size_t Reap(const std::string* host, size_t wanted, std::vector<std::shared_ptr<Connection>>* reaped);
  void CloseReaped(const std::vector<std::shared_ptr<Connection>>& reaped);
  // Accepting side: reports the refusal when it starts a burst.
  void Refuse(const SocketAddress& peer, const std::string& reason);
  // From a connection's strand.
  void PostRefusal(SocketAddress peer, std::string reason);
  void WatchBursts();
  void ReportEndedBursts(CRefusalBursts::Clock::time_point now);
  // Under m_connectionsMutex: takes a connection off the counts once.
  void Uncount(Connection& connection);
  void EndAccepting();
  // Takes a connection off the list.
  void Remove(ConnectionId connection);
  // A connection has made its last callback; true when it was the last one
  // after the accept loop ended, so the server's end is to be reported.
  bool Retire();
  void ReportExit();
  std::shared_ptr<Connection> Find(ConnectionId connection) const;
  // A connection that was never added has gone: off the list, and the
  // server's end reported when it was the last.
  void Discard(ConnectionId connection);
  bool Stopping() const {
    std::lock_guard lock(m_connectionsMutex);
    return m_acceptEnded;
  }

  ISocketServerHandler m_silentHandler;  // stands in when no handler was set
  ISocketServerHandler* m_handler;
  Options m_options;
  asio::io_context m_io;
  Strand m_acceptStrand;  // listener, accept loop and server-wide callbacks
  tcp::acceptor m_acceptor;
  SocketAddress m_local;
  std::vector<std::thread> m_threads;
  std::atomic<bool> m_listening{false};
  // Accepting side only:
  int m_spare = -1;           // the reserve descriptor, -1 while given up
  StrandTimer m_acceptPause;  // accepting again after a shortage
  StrandTimer m_burstTimer;   // ends quiet bursts of refusals
  bool m_burstWatched = false;
  CRefusalBursts m_bursts;

  mutable std::mutex m_connectionsMutex;  // guards the fields below
  std::unordered_map<ConnectionId, std::shared_ptr<Connection>> m_connections;
  ConnectionId m_nextConnection = 0;
  size_t m_unfinished = 0;  // accepted connections whose callbacks are not all made
  bool m_acceptEnded = false;
  bool m_exitReported = false;
  std::shared_ptr<const CTlsCredentials> m_tls;  // for connections yet to come; null: plain TCP
  size_t m_counted = 0;                           // connections within the bounds
  std::unordered_map<std::string, size_t> m_countedByHost;  // the same by peer address
};

// One accepted client. Owned by the operations in flight on it and, while
// open, by the server's list; everything it does runs on its own strand.
class CSocketServer::Run::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Run& run, ConnectionId id, StrandSocket socket, SocketAddress peer,
             std::shared_ptr<const CTlsCredentials> credentials)
      : m_run(run),
        m_id(id),
        m_socket(std::move(socket)),
        m_peer(std::move(peer)),
        m_acceptedAt(std::chrono::steady_clock::now()),
        m_credentials(std::move(credentials)) {
    if (m_credentials) m_tls.emplace(m_socket, m_credentials->context().ssl);
  }

  const SocketAddress& peer() const { return m_peer; }
  std::chrono::steady_clock::time_point acceptedAt() const { return m_acceptedAt; }
  bool proven() const { return m_proven; }
  void Prove() { m_proven = true; }

  // Closes a connection whose place is needed; a TLS handshake still in
  // progress is then refused as one that took too long.
  void CloseUnproven() {
    asio::post(m_socket.get_executor(), [self = shared_from_this()] {
      self->m_timedOut = true;
      self->CloseSocket();
    });
  }

  // With TLS: a session whose certificate `credentials` no longer trust
  // (withdrawn since it began) is ended and reported refused.
  void Recheck(std::shared_ptr<const CTlsCredentials> credentials) {
    asio::post(m_socket.get_executor(), [self = shared_from_this(), credentials = std::move(credentials)] {
      if (!self->m_tls || !self->m_added || !self->m_socket.is_open()) return;
      std::string reason;
      if (net_detail::PeerStillTrusted(self->m_tls->native_handle(), *credentials, &reason)) return;
      self->m_run.PostRefusal(self->m_peer, reason);
      self->CloseSocket();  // its reader reports the drop
    });
  }

  bool m_counted = true;  // within the run's bounds; guarded by the run's m_connectionsMutex

  void Begin() {
    asio::post(m_socket.get_executor(), [self = shared_from_this()] {
      if (self->m_tls) {
        self->Handshake();
        return;
      }
      asio::error_code ignored;
      self->m_socket.non_blocking(true, ignored);
      self->m_run.m_handler->OnAddConnection(self->m_id, self->m_peer);
      self->WaitReadable();
    });
  }

  void Queue(std::shared_ptr<const std::string> data) {
    asio::post(m_socket.get_executor(),
               [self = shared_from_this(), data = std::move(data)]() mutable { self->QueueOnStrand(std::move(data)); });
  }

  void Close() {
    asio::post(m_socket.get_executor(), [self = shared_from_this()] { self->CloseSocket(); });
  }

 private:
  // TLS: nothing is read, sent or reported before the client has shown a
  // certificate that the authority signed; a client that stalls the
  // handshake is cut off at the deadline.
  void Handshake() {
    m_deadline.emplace(m_socket.get_executor());
    m_deadline->expires_after(std::chrono::seconds(m_run.m_options.handshakeSeconds));
    m_deadline->async_wait([self = shared_from_this()](const asio::error_code& error) {
      if (error || self->m_added) return;
      self->m_timedOut = true;
      self->CloseSocket();
    });
    m_tls->async_handshake(asio::ssl::stream_base::server,
                           [self = shared_from_this()](const asio::error_code& error) { self->OnHandshake(error); });
  }

  void OnHandshake(const asio::error_code& error) {
    m_deadline->cancel();
    if (error) {
      CloseSocket();
      m_queue.clear();
      m_queuedBytes = 0;
      m_run.PostRefusal(m_peer, m_timedOut     ? std::string("no TLS handshake in time")
                                : m_overflowed ? std::string("too much output waiting for the TLS handshake")
                                               : net_detail::TlsErrorText(error, m_tls->native_handle()));
      m_run.Discard(m_id);
      return;
    }
    m_added = true;
    m_proven = true;  // a certificate of the site's authority
    m_run.m_handler->OnPeerVerified(m_id, net_detail::ReadPeerCertificate(m_tls->native_handle()));
    m_run.m_handler->OnAddConnection(m_id, m_peer);
    if (!m_queue.empty() && !m_writing) WriteNext();
    ReadTls();
  }

  void ReadTls() {
    if (!m_tlsBuffer) m_tlsBuffer = std::make_unique<std::array<uint8_t, kTlsReadChunk>>();
    m_tls->async_read_some(asio::buffer(*m_tlsBuffer),
                           [self = shared_from_this()](const asio::error_code& error, size_t length) {
                             self->OnTlsRead(error, length);
                           });
  }

  void OnTlsRead(const asio::error_code& error, size_t length) {
    if (!error) {
      m_failures.Received();
      m_run.m_handler->OnDataReceived(m_id, m_tlsBuffer->data(), length, m_peer);
      ReadTls();
      return;
    }
    // A client that just closes its socket, without TLS's own goodbye, has
    // left in order all the same; any other TLS failure ends the session.
    if (error == asio::ssl::error::stream_truncated) {
      Finish(0);
      return;
    }
    if (error.category() == asio::error::get_ssl_category()) {
      Finish(kWsaEConnAborted);
      return;
    }
    m_failures.Failed(
        error, m_writing, [this](uint32_t code) { Finish(code); },
        [this](uint32_t code) {
          m_run.m_handler->OnConnectionError(m_id, code);
          ReadTls();
        });
  }

  void WaitReadable() {
    m_socket.async_wait(asio::socket_base::wait_read,
                        [self = shared_from_this()](const asio::error_code& error) { self->OnReadable(error); });
  }

  void OnReadable(const asio::error_code& waitError) {
    if (waitError) {
      Finish(net_detail::SocketErrorFromAsio(waitError));
      return;
    }
    // One scratch buffer per pool thread: idle connections hold no buffer.
    thread_local std::array<uint8_t, net_detail::kReadChunk> buffer;
    asio::error_code error;
    const size_t length = m_socket.read_some(asio::buffer(buffer), error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
      WaitReadable();
      return;
    }
    if (!error) {
      m_failures.Received();
      m_run.m_handler->OnDataReceived(m_id, buffer.data(), length, m_peer);
      WaitReadable();
      return;
    }
    m_failures.Failed(
        error, m_writing, [this](uint32_t code) { Finish(code); },
        [this](uint32_t code) {
          m_run.m_handler->OnConnectionError(m_id, code);
          WaitReadable();
        });
  }

  void Finish(uint32_t code) {
    CloseSocket();
    m_queue.clear();
    m_queuedBytes = 0;
    m_run.m_handler->OnConnectionDropped(m_id, m_peer, code);
    m_run.Remove(m_id);
    m_run.m_handler->OnConnectionRemoved(m_id, m_peer);
    if (m_run.Retire()) m_run.ReportExit();
  }

  void CloseSocket() {
    if (!m_socket.is_open()) return;
    asio::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
  }

  void QueueOnStrand(std::shared_ptr<const std::string> data) {
    if (!m_socket.is_open()) return;
    if (m_queuedBytes + data->size() > m_run.m_options.maxQueuedBytesPerConnection) {
      // The peer stopped reading, or has not finished its handshake in the
      // time a queue filled up; its reader reports the drop or the refusal.
      if (m_tls && !m_added) m_overflowed = true;
      CloseSocket();
      return;
    }
    m_queuedBytes += data->size();
    m_queue.push_back(std::move(data));
    // A TLS client gets nothing before its handshake has succeeded.
    if (!m_writing && (!m_tls || m_added)) WriteNext();
  }

  void WriteNext() {
    m_writing = true;
    std::shared_ptr<const std::string> data = m_queue.front();
    auto done = [self = shared_from_this(), data](const asio::error_code& error, size_t) {
      self->m_writing = false;
      uint32_t dropped = 0;
      if (self->m_failures.SendDone(error, &dropped)) {
        self->Finish(dropped);
        return;
      }
      if (self->m_queue.empty()) return;  // dropped meanwhile
      self->m_queuedBytes -= self->m_queue.front()->size();
      self->m_queue.pop_front();
      if (error) {
        self->m_queue.clear();
        self->m_queuedBytes = 0;
        return;
      }
      if (!self->m_queue.empty()) self->WriteNext();
    };
    if (m_tls) {
      asio::async_write(*m_tls, asio::buffer(*data), std::move(done));
    } else {
      asio::async_write(m_socket, asio::buffer(*data), std::move(done));
    }
  }

  Run& m_run;  // outlives every connection: its pool ends only after the last
  const ConnectionId m_id;
  StrandSocket m_socket;
  const SocketAddress m_peer;
  const std::chrono::steady_clock::time_point m_acceptedAt;
  std::atomic<bool> m_proven{false};  // sent a complete message, or showed a verified certificate
  const std::shared_ptr<const CTlsCredentials> m_credentials;  // null: plain TCP; outlives m_tls
  std::deque<std::shared_ptr<const std::string>> m_queue;  // waiting to be sent, front in flight
  size_t m_queuedBytes = 0;
  bool m_writing = false;
  net_detail::ReceiveFailures m_failures;
  // TLS only (declared after the socket it wraps, so it goes first):
  std::optional<TlsStream> m_tls;
  std::optional<StrandTimer> m_deadline;  // ends a stalled handshake
  std::unique_ptr<std::array<uint8_t, kTlsReadChunk>> m_tlsBuffer;  // allocated once reading starts
  bool m_added = false;     // the handshake succeeded and OnAddConnection was made
  bool m_timedOut = false;  // the deadline closed the socket
  bool m_overflowed = false;  // a full queue closed the socket before the handshake ended
};

void CSocketServer::Run::Accept() {
  m_acceptor.async_accept(asio::make_strand(m_io),
                          asio::bind_executor(m_acceptStrand, [self = shared_from_this()](
                                                                  const asio::error_code& error, StrandSocket socket) {
                            self->OnAccepted(error, std::move(socket));
                          }));
}

void CSocketServer::Run::OnAccepted(const asio::error_code& error, StrandSocket socket) {
  {
    std::lock_guard lock(m_connectionsMutex);
    if (m_acceptEnded) return;  // stopping: a late arrival is just closed with its socket
  }
  if (error == asio::error::operation_aborted) {
    EndAccepting();
    return;
  }
  if (error) {
    if (IsTransientAcceptError(error)) {
      Accept();
      return;
    }
    if (IsDescriptorShortage(error)) {
      RelieveShortage();
      return;
    }
    m_handler->OnConnectionFailure(net_detail::SocketErrorFromAsio(error), nullptr);
    EndAccepting();
    return;
  }
  asio::error_code ignored;
  SocketAddress peer;
  const tcp::endpoint remote = socket.remote_endpoint(ignored);
  if (!ignored) peer = net_detail::ToSocketAddress(remote);  // else it is already gone; its reader will say so
  if (!m_options.allowList.Allows(peer.host)) {
    socket.close(ignored);
    Refuse(peer, "address not allowed");
    Accept();
    return;
  }
  if (m_spare < 0) m_spare = OpenSpareDescriptor();
  // Messages are small and answered one by one: never hold one back for the
  // peer's delayed acknowledgement.
  socket.set_option(tcp::no_delay(true), ignored);
  std::shared_ptr<Connection> connection;
  std::vector<std::shared_ptr<Connection>> reaped;
  std::string problem;
  {
    std::lock_guard lock(m_connectionsMutex);
    problem = AdmissionProblem(peer.host, &reaped);
    if (problem.empty()) {
      const ConnectionId id = ++m_nextConnection;
      connection = std::make_shared<Connection>(*this, id, std::move(socket), peer, m_tls);
      m_connections.emplace(id, connection);
      ++m_unfinished;
      ++m_counted;
      ++m_countedByHost[peer.host];
    }
  }
  CloseReaped(reaped);
  if (connection) {
    connection->Begin();
  } else {
    socket.close(ignored);
    Refuse(peer, problem);
  }
  Accept();
}

std::string CSocketServer::Run::AdmissionProblem(const std::string& host,
                                                 std::vector<std::shared_ptr<Connection>>* reaped) {
  auto fromHost = [&] {
    auto found = m_countedByHost.find(host);
    return found == m_countedByHost.end() ? size_t{0} : found->second;
  };
  const size_t perAddress = std::max<size_t>(1, m_options.maxConnectionsPerAddress);
  const size_t inAll = std::max<size_t>(1, m_options.maxConnections);
  if (fromHost() >= perAddress) Reap(&host, fromHost() - perAddress + 1, reaped);
  if (fromHost() >= perAddress) return "too many connections from this address";
  if (m_counted >= inAll) Reap(nullptr, m_counted - inAll + 1, reaped);
  if (m_counted >= inAll) return "too many connections";
  return {};
}

size_t CSocketServer::Run::Reap(const std::string* host, size_t wanted,
                                std::vector<std::shared_ptr<Connection>>* reaped) {
  const auto due = std::chrono::steady_clock::now() - std::chrono::seconds(m_options.firstMessageSeconds);
  std::vector<std::shared_ptr<Connection>> candidates;
  for (const auto& [id, connection] : m_connections) {
    if (!connection->m_counted || connection->proven() || connection->acceptedAt() > due) continue;
    if (host != nullptr && connection->peer().host != *host) continue;
    candidates.push_back(connection);
  }
  const size_t taken = std::min(wanted, candidates.size());
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(taken), candidates.end(),
                    [](const auto& a, const auto& b) { return a->acceptedAt() < b->acceptedAt(); });
  for (size_t i = 0; i < taken; ++i) {
    Uncount(*candidates[i]);
    reaped->push_back(candidates[i]);
  }
  return taken;
}

void CSocketServer::Run::CloseReaped(const std::vector<std::shared_ptr<Connection>>& reaped) {
  for (const auto& connection : reaped) {
    connection->CloseUnproven();
    Refuse(connection->peer(), "no message in time, place needed");
  }
}

void CSocketServer::Run::Uncount(Connection& connection) {
  if (!connection.m_counted) return;
  connection.m_counted = false;
  --m_counted;
  auto found = m_countedByHost.find(connection.peer().host);
  if (found != m_countedByHost.end() && --found->second == 0) m_countedByHost.erase(found);
}

void CSocketServer::Run::RelieveShortage() {
  if (m_spare < 0) m_spare = OpenSpareDescriptor();  // given up last time and not yet had back
  std::vector<std::shared_ptr<Connection>> reaped;
  {
    std::lock_guard lock(m_connectionsMutex);
    Reap(nullptr, 1, &reaped);
  }
  CloseReaped(reaped);
  // The pending client cannot be served now; taking it with the reserve
  // tells it so at once and keeps it from waking the accept again and again.
  SocketAddress peer;
  bool taken = false;
  if (m_spare >= 0) {
    ::close(m_spare);
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    const int client = ::accept4(m_acceptor.native_handle(), reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
    if (client >= 0) {
      taken = true;
      tcp::endpoint endpoint;
      if (length <= endpoint.capacity()) {
        std::memcpy(endpoint.data(), &from, length);
        endpoint.resize(length);
        peer = net_detail::ToSocketAddress(endpoint);
      }
      ::close(client);
    }
    m_spare = OpenSpareDescriptor();
  }
  Refuse(peer, "out of descriptors");
  if (taken && m_spare >= 0) {
    Accept();
    return;
  }
  m_acceptPause.expires_after(kShortagePause);
  m_acceptPause.async_wait([self = shared_from_this()](const asio::error_code& error) {
    if (error || self->Stopping()) return;
    self->Accept();
  });
}

void CSocketServer::Run::Refuse(const SocketAddress& peer, const std::string& reason) {
  if (m_bursts.Refused(reason, CRefusalBursts::Clock::now())) m_handler->OnConnectionRefused(peer, reason);
  WatchBursts();
}

void CSocketServer::Run::PostRefusal(SocketAddress peer, std::string reason) {
  asio::post(m_acceptStrand, [self = shared_from_this(), peer = std::move(peer), reason = std::move(reason)] {
    if (!self->Stopping()) self->Refuse(peer, reason);
  });
}

void CSocketServer::Run::WatchBursts() {
  if (m_burstWatched || Stopping()) return;
  const auto next = m_bursts.NextEnd();
  if (!next) return;
  m_burstWatched = true;
  m_burstTimer.expires_at(*next);
  m_burstTimer.async_wait([self = shared_from_this()](const asio::error_code& error) {
    self->m_burstWatched = false;
    if (error || self->Stopping()) return;
    self->ReportEndedBursts(CRefusalBursts::Clock::now());
    self->WatchBursts();
  });
}

void CSocketServer::Run::ReportEndedBursts(CRefusalBursts::Clock::time_point now) {
  for (const auto& [reason, unreported] : m_bursts.Ended(now)) {
    if (unreported > 0) m_handler->OnRefusalBurstEnded(reason, unreported);
  }
}

void CSocketServer::Run::EndAccepting() {
  std::vector<std::shared_ptr<Connection>> open;
  bool exitNow = false;
  {
    std::lock_guard lock(m_connectionsMutex);
    if (m_acceptEnded) return;
    m_acceptEnded = true;
    m_listening = false;
    for (const auto& entry : m_connections) open.push_back(entry.second);
    exitNow = m_unfinished == 0 && !m_exitReported;
    if (exitNow) m_exitReported = true;
  }
  asio::error_code ignored;
  m_acceptor.close(ignored);
  m_acceptPause.cancel();
  m_burstTimer.cancel();
  ReportEndedBursts(CRefusalBursts::Clock::time_point::max());
  m_handler->OnServerLoopLeft();
  for (const auto& connection : open) connection->Close();
  if (exitNow) m_handler->OnThreadExit();
}

void CSocketServer::Run::Remove(ConnectionId connection) {
  std::lock_guard lock(m_connectionsMutex);
  auto found = m_connections.find(connection);
  if (found == m_connections.end()) return;
  Uncount(*found->second);
  m_connections.erase(found);
}

bool CSocketServer::Run::Retire() {
  std::lock_guard lock(m_connectionsMutex);
  --m_unfinished;
  const bool last = m_acceptEnded && m_unfinished == 0 && !m_exitReported;
  if (last) m_exitReported = true;
  return last;
}

void CSocketServer::Run::ReportExit() {
  asio::post(m_acceptStrand, [self = shared_from_this()] { self->m_handler->OnThreadExit(); });
}

void CSocketServer::Run::Discard(ConnectionId connection) {
  Remove(connection);
  if (Retire()) ReportExit();
}

std::shared_ptr<CSocketServer::Run::Connection> CSocketServer::Run::Find(ConnectionId connection) const {
  std::lock_guard lock(m_connectionsMutex);
  auto found = m_connections.find(connection);
  return found == m_connections.end() ? nullptr : found->second;
}

size_t CSocketServer::Run::Broadcast(std::string_view data) {
  auto text = std::make_shared<const std::string>(data);
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard lock(m_connectionsMutex);
    if (m_acceptEnded) return 0;
    open.reserve(m_connections.size());
    for (const auto& entry : m_connections) open.push_back(entry.second);
  }
  for (const auto& connection : open) connection->Queue(text);
  return open.size();
}

bool CSocketServer::Run::Send(ConnectionId connection, std::string_view data) {
  auto found = Find(connection);
  if (!found) return false;
  found->Queue(std::make_shared<const std::string>(data));
  return true;
}

bool CSocketServer::Run::CloseConnection(ConnectionId connection) {
  auto found = Find(connection);
  if (!found) return false;
  found->Close();
  return true;
}

bool CSocketServer::Run::MarkProven(ConnectionId connection) {
  auto found = Find(connection);
  if (!found) return false;
  found->Prove();
  return true;
}

bool CSocketServer::Run::ReplaceTls(std::shared_ptr<const CTlsCredentials> tls) {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard lock(m_connectionsMutex);
    if (!m_tls || !tls || m_acceptEnded) return false;
    m_tls = tls;
    for (const auto& entry : m_connections) open.push_back(entry.second);
  }
  for (const auto& connection : open) connection->Recheck(tls);
  return true;
}

CSocketServer::CSocketServer() : CSocketServer(Options{}) {}

CSocketServer::CSocketServer(Options options) : m_options(options) {}

CSocketServer::~CSocketServer() { Stop(); }

void CSocketServer::SetHandler(ISocketServerHandler* handler) { m_handler = handler; }

void CSocketServer::SetOptions(Options options) { m_options = std::move(options); }

uint32_t CSocketServer::Listen(std::string_view address, std::string_view port) {
  std::lock_guard lock(m_mutex);
  if (m_run && m_run->IsListening()) return kWsaEIsConn;
  if (m_run) {  // ended by itself after an accept failure
    m_run->Join();
    m_run.reset();
  }
  auto run = std::make_shared<Run>(m_handler, m_options);
  const uint32_t result = run->Open(address, port);
  if (result != 0) return result;
  run->Start(m_options.threads);
  m_run = std::move(run);
  return 0;
}

void CSocketServer::Stop() {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(m_mutex);
    run = std::move(m_run);
  }
  if (!run) return;
  run->RequestStop();
  run->Join();
}

std::shared_ptr<CSocketServer::Run> CSocketServer::CurrentRun() const {
  std::lock_guard lock(m_mutex);
  return m_run;
}

bool CSocketServer::IsListening() const {
  auto run = CurrentRun();
  return run && run->IsListening();
}

SocketAddress CSocketServer::LocalAddress() const {
  auto run = CurrentRun();
  return run && run->IsListening() ? run->Local() : SocketAddress{};
}

size_t CSocketServer::ConnectionCount() const {
  auto run = CurrentRun();
  return run ? run->ConnectionCount() : 0;
}

size_t CSocketServer::Broadcast(std::string_view data) {
  auto run = CurrentRun();
  return run ? run->Broadcast(data) : 0;
}

bool CSocketServer::Send(ConnectionId connection, std::string_view data) {
  auto run = CurrentRun();
  return run && run->Send(connection, data);
}

bool CSocketServer::CloseConnection(ConnectionId connection) {
  auto run = CurrentRun();
  return run && run->CloseConnection(connection);
}

bool CSocketServer::MarkProven(ConnectionId connection) {
  auto run = CurrentRun();
  return run && run->MarkProven(connection);
}

bool CSocketServer::ReplaceTlsCredentials(std::shared_ptr<const CTlsCredentials> tls) {
  auto run = CurrentRun();
  return run && run->ReplaceTls(std::move(tls));
}

}  // namespace platform
