#include "platform/net/socket_server.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <deque>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <asio.hpp>
#include <asio/ssl.hpp>

#include "platform/net/asio_support.h"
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
        m_acceptor(m_acceptStrand) {}

  ~Run() { Join(); }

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
    if (error) return net_detail::SocketErrorFromAsio(error);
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

 private:
  void Accept();
  void OnAccepted(const asio::error_code& error, StrandSocket socket);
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

  mutable std::mutex m_connectionsMutex;  // guards the fields below
  std::unordered_map<ConnectionId, std::shared_ptr<Connection>> m_connections;
  ConnectionId m_nextConnection = 0;
  size_t m_unfinished = 0;  // accepted connections whose callbacks are not all made
  bool m_acceptEnded = false;
  bool m_exitReported = false;
};

// One accepted client. Owned by the operations in flight on it and, while
// open, by the server's list; everything it does runs on its own strand.
class CSocketServer::Run::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Run& run, ConnectionId id, StrandSocket socket, SocketAddress peer)
      : m_run(run), m_id(id), m_socket(std::move(socket)), m_peer(std::move(peer)) {
    if (m_run.m_options.tls) m_tls.emplace(m_socket, m_run.m_options.tls->context().ssl);
  }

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
      if (!m_run.Stopping()) {
        m_run.m_handler->OnConnectionRefused(
            m_peer, m_timedOut ? std::string("no TLS handshake in time") : net_detail::TlsErrorText(error, m_tls->native_handle()));
      }
      m_run.Discard(m_id);
      return;
    }
    m_added = true;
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
      CloseSocket();  // the peer stopped reading; its reader reports the drop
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
    m_handler->OnConnectionRefused(peer, "address not allowed");
    Accept();
    return;
  }
  // Messages are small and answered one by one: never hold one back for the
  // peer's delayed acknowledgement.
  socket.set_option(tcp::no_delay(true), ignored);
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(m_connectionsMutex);
    const ConnectionId id = ++m_nextConnection;
    connection = std::make_shared<Connection>(*this, id, std::move(socket), std::move(peer));
    m_connections.emplace(id, connection);
    ++m_unfinished;
  }
  connection->Begin();
  Accept();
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
  m_handler->OnServerLoopLeft();
  for (const auto& connection : open) connection->Close();
  if (exitNow) m_handler->OnThreadExit();
}

void CSocketServer::Run::Remove(ConnectionId connection) {
  std::lock_guard lock(m_connectionsMutex);
  m_connections.erase(connection);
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

}  // namespace platform
