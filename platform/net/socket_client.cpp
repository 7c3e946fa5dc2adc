#include "platform/net/socket_client.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <asio.hpp>
#include <asio/ssl.hpp>

#include "platform/net/asio_support.h"
#include "platform/net/socket_errors.h"
#include "platform/net/tls_context.h"

namespace platform {

namespace {

using asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket&>;

bool IsNumericAddress(const std::string& host) {
  asio::error_code error;
  asio::ip::make_address(host, error);
  return !error;
}

}  // namespace

// One connection. Its I/O context runs on its own thread from Connect until
// Abort; every socket operation happens there.
class CSocketClient::Session {
 public:
  Session(ISocketClientHandler* handler, std::shared_ptr<const CTlsCredentials> tls, std::string serverName,
          std::chrono::milliseconds handshakeTimeout)
      : m_handler(handler ? handler : &m_silentHandler),
        m_work(asio::make_work_guard(m_io)),
        m_credentials(std::move(tls)),
        m_serverName(std::move(serverName)),
        m_handshakeTimeout(handshakeTimeout) {
    m_buffer.resize(net_detail::kReadChunk);
  }

  ~Session() {
    Abort();
    Join();
  }

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Caller's thread: starts the receive thread and waits for the attempt.
  uint32_t Connect(std::string host, std::string port) {
    std::future<uint32_t> result = m_connectResult.get_future();
    if (m_serverName.empty()) m_serverName = host;
    Post([this, host = std::move(host), port = std::move(port)] {
      m_resolver.async_resolve(tcp::v4(), host, port.empty() ? std::string("0") : port,
                               [this](const asio::error_code& error, tcp::resolver::results_type endpoints) {
                                 if (error) {
                                   CompleteConnect(net_detail::SocketErrorFromAsio(error));
                                   return;
                                 }
                                 asio::async_connect(m_socket, endpoints,
                                                     [this](const asio::error_code& connectError, const tcp::endpoint&) {
                                                       OnConnected(connectError);
                                                     });
                               });
    });
    {
      std::lock_guard lock(m_threadMutex);
      m_thread = std::thread([this] { m_io.run(); });
      m_threadId = m_thread.get_id();
    }
    return result.get();
  }

  uint32_t StartReceiving() {
    if (!m_connected) return kWsaENotConn;
    bool expected = false;
    if (!m_receiving.compare_exchange_strong(expected, true)) return 0;
    Post([this] {
      if (!m_socket.is_open()) return;  // closed before receiving began
      m_handler->OnThreadBegin(m_local);
      Read();
    });
    return 0;
  }

  // Any thread: closes the socket (or ends a connect attempt) and lets the
  // receive thread run out.
  void Abort() {
    Post([this] {
      CompleteConnect(kWsaENotSock);
      m_resolver.cancel();
      m_deadline.cancel();
      CloseSocket();
      std::lock_guard lock(m_postMutex);
      m_ended = true;
      m_work.reset();
    });
  }

  void Join() {
    std::lock_guard lock(m_threadMutex);
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
  }

  bool IsOwnThread() {
    std::lock_guard lock(m_threadMutex);
    return m_threadId == std::this_thread::get_id();
  }

  bool IsConnected() const { return m_connected; }
  bool IsProtected() const { return m_connected && m_credentials != nullptr; }
  // Set before Connect returns a failure; read after.
  const std::string& TlsFailure() const { return m_tlsFailure; }
  const SocketAddress& Local() const { return m_local; }
  const SocketAddress& Peer() const { return m_peer; }

  uint32_t Send(const void* data, size_t length) {
    if (!m_connected) return kWsaENotConn;
    auto item = std::make_shared<Write>();
    item->data.assign(static_cast<const char*>(data), length);
    // On the receive thread nobody else could run the write: queue it and go on.
    const bool wait = !IsOwnThread();
    std::future<uint32_t> done;
    if (wait) done = item->result.get_future();
    if (!Post([this, item] { QueueWrite(item); })) return kWsaENotConn;
    return wait ? done.get() : 0;
  }

 private:
  struct Write {
    std::string data;
    std::promise<uint32_t> result;
  };

  // Runs `work` on the receive thread; false once the session has ended,
  // so nothing is ever queued where no thread will run it.
  template <typename Work>
  bool Post(Work work) {
    std::lock_guard lock(m_postMutex);
    if (m_ended) return false;
    asio::post(m_io, std::move(work));
    return true;
  }

  void CompleteConnect(uint32_t result) {
    if (m_connectCompleted) return;
    m_connectCompleted = true;
    m_connectResult.set_value(result);
  }

  void OnConnected(const asio::error_code& error) {
    if (m_connectCompleted) return;  // aborted meanwhile; Abort closed the socket
    if (error) {
      CompleteConnect(net_detail::SocketErrorFromAsio(error));
      return;
    }
    asio::error_code ignored;
    m_local = net_detail::ToSocketAddress(m_socket.local_endpoint(ignored));
    m_peer = net_detail::ToSocketAddress(m_socket.remote_endpoint(ignored));
    // Requests are small and wait for their answer: send each at once.
    m_socket.set_option(tcp::no_delay(true), ignored);
    if (m_credentials) {
      Handshake();
      return;
    }
    m_connected = true;
    CompleteConnect(0);
  }

  // The service must show a certificate of the trusted authority issued for
  // the name (or address) this client dialled; otherwise nothing is sent.
  void Handshake() {
    m_tls.emplace(m_socket, m_credentials->context().ssl);
    SSL* ssl = m_tls->native_handle();
    if (IsNumericAddress(m_serverName)) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), m_serverName.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl, m_serverName.c_str());
      SSL_set1_host(ssl, m_serverName.c_str());
    }
    // A peer that takes the connection but never answers (no TLS there)
    // must not hold Connect for ever.
    m_deadline.expires_after(m_handshakeTimeout);
    m_deadline.async_wait([this](const asio::error_code& error) {
      if (error || m_connectCompleted) return;
      m_handshakeTimedOut = true;
      CloseSocket();
    });
    m_tls->async_handshake(asio::ssl::stream_base::client, [this](const asio::error_code& error) {
      m_deadline.cancel();
      if (m_connectCompleted) return;  // aborted meanwhile
      if (error) {
        m_tlsFailure = m_handshakeTimedOut ? std::string("no TLS answer in time")
                                           : net_detail::TlsErrorText(error, m_tls->native_handle());
        CompleteConnect(kWsaEConnAborted);
        return;
      }
      m_connected = true;
      CompleteConnect(0);
    });
  }

  void Read() {
    auto done = [this](const asio::error_code& error, size_t length) {
      if (!error) {
        m_failures.Received();
        m_handler->OnDataReceived(m_buffer.data(), length, m_peer);
        if (m_socket.is_open()) Read();
        else Drop(kWsaENotSock);  // closed from the callback itself
        return;
      }
      // A service that just closes its socket has left in order; any other
      // TLS failure ends the connection.
      if (error == asio::ssl::error::stream_truncated) {
        Drop(0);
        return;
      }
      if (error.category() == asio::error::get_ssl_category()) {
        Drop(kWsaEConnAborted);
        return;
      }
      m_failures.Failed(
          error, m_writing, [this](uint32_t code) { Drop(code); },
          [this](uint32_t code) {
            m_handler->OnConnectionError(code);
            Read();
          });
    };
    if (m_tls) {
      m_tls->async_read_some(asio::buffer(m_buffer), std::move(done));
    } else {
      m_socket.async_read_some(asio::buffer(m_buffer), std::move(done));
    }
  }

  void Drop(uint32_t code) {
    m_connected = false;
    CloseSocket();
    m_handler->OnConnectionDropped(code);
    m_handler->OnThreadExit();
  }

  void CloseSocket() {
    m_connected = false;
    // Writes not yet started fail now; the one in flight fails through its
    // own completion.
    const auto first = m_writing ? m_writes.begin() + 1 : m_writes.begin();
    for (auto it = first; it != m_writes.end(); ++it) (*it)->result.set_value(kWsaENotConn);
    m_writes.erase(first, m_writes.end());
    if (!m_socket.is_open()) return;
    asio::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
  }

  void QueueWrite(std::shared_ptr<Write> item) {
    if (!m_socket.is_open()) {
      item->result.set_value(kWsaENotConn);
      return;
    }
    m_writes.push_back(std::move(item));
    if (!m_writing) WriteNext();
  }

  void WriteNext() {
    m_writing = true;
    std::shared_ptr<Write> item = m_writes.front();
    auto done = [this, item](const asio::error_code& error, size_t) {
      m_writing = false;
      m_writes.pop_front();
      item->result.set_value(error ? net_detail::SocketErrorFromAsio(error) : 0);
      uint32_t dropped = 0;
      if (m_failures.SendDone(error, &dropped)) {
        Drop(dropped);
        return;
      }
      if (!m_writes.empty()) WriteNext();
    };
    if (m_tls) {
      asio::async_write(*m_tls, asio::buffer(item->data), std::move(done));
    } else {
      asio::async_write(m_socket, asio::buffer(item->data), std::move(done));
    }
  }

  ISocketClientHandler m_silentHandler;  // stands in when no handler was set
  ISocketClientHandler* m_handler;
  asio::io_context m_io;
  asio::executor_work_guard<asio::io_context::executor_type> m_work;  // keeps the thread until Abort
  tcp::socket m_socket{m_io};
  tcp::resolver m_resolver{m_io};
  std::shared_ptr<const CTlsCredentials> m_credentials;  // null: plain TCP
  std::string m_serverName;  // what the service's certificate must name
  std::optional<TlsStream> m_tls;  // after the socket it wraps, so it goes first
  std::string m_tlsFailure;  // why the handshake failed
  const std::chrono::milliseconds m_handshakeTimeout;
  asio::steady_timer m_deadline{m_io};  // ends a handshake nobody answers
  bool m_handshakeTimedOut = false;
  std::vector<uint8_t> m_buffer;  // one receive

  std::promise<uint32_t> m_connectResult;
  bool m_connectCompleted = false;  // receive thread only
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_receiving{false};
  SocketAddress m_local;  // written before m_connected is set
  SocketAddress m_peer;
  net_detail::ReceiveFailures m_failures;

  std::deque<std::shared_ptr<Write>> m_writes;  // receive thread only; front in flight while m_writing
  bool m_writing = false;

  std::mutex m_postMutex;  // guards m_ended against posts racing the end
  bool m_ended = false;

  std::mutex m_threadMutex;  // guards the thread object
  std::thread m_thread;
  std::thread::id m_threadId;
};

CSocketClient::CSocketClient() = default;

CSocketClient::~CSocketClient() {
  Close();
  std::lock_guard lock(m_mutex);
  m_retired.clear();  // a session still listed here is joined by its destructor
}

void CSocketClient::SetHandler(ISocketClientHandler* handler) {
  std::lock_guard lock(m_mutex);
  m_handler = handler;
}

uint32_t CSocketClient::Connect(std::string_view host, std::string_view port) {
  Close();
  std::shared_ptr<Session> session;
  ISocketClientHandler* handler = nullptr;
  {
    std::lock_guard lock(m_mutex);
    handler = m_handler;
    session = std::make_shared<Session>(handler, m_tls, m_tlsServerName, m_tlsHandshakeTimeout);
    m_session = session;
  }
  const uint32_t result = session->Connect(std::string(host), std::string(port));
  if (result == 0) {
    std::lock_guard lock(m_mutex);
    m_tlsFailure.clear();
    return 0;
  }
  {
    std::lock_guard lock(m_mutex);
    if (m_session == session) m_session.reset();
  }
  session->Abort();
  session->Join();
  {
    std::lock_guard lock(m_mutex);
    m_tlsFailure = session->TlsFailure();
  }
  if (handler) handler->OnConnectionError(result);
  return result;
}

uint32_t CSocketClient::StartReceiving() {
  auto session = CurrentSession();
  return session ? session->StartReceiving() : kWsaENotConn;
}

uint32_t CSocketClient::Start(std::string_view host, std::string_view port) {
  const uint32_t result = Connect(host, port);
  return result == 0 ? StartReceiving() : result;
}

void CSocketClient::Close() {
  std::shared_ptr<Session> current;
  {
    std::lock_guard lock(m_mutex);
    current = std::move(m_session);
    if (current) m_retired.push_back(current);
  }
  if (current) current->Abort();
  JoinRetired();
}

void CSocketClient::JoinRetired() {
  std::vector<std::shared_ptr<Session>> retired;
  {
    std::lock_guard lock(m_mutex);
    retired.swap(m_retired);
  }
  std::vector<std::shared_ptr<Session>> own;
  for (auto& session : retired) {
    if (session->IsOwnThread()) {
      own.push_back(std::move(session));
    } else {
      session->Join();
    }
  }
  if (own.empty()) return;
  std::lock_guard lock(m_mutex);
  for (auto& session : own) m_retired.push_back(std::move(session));
}

std::shared_ptr<CSocketClient::Session> CSocketClient::CurrentSession() const {
  std::lock_guard lock(m_mutex);
  return m_session;
}

void CSocketClient::SetTls(std::shared_ptr<const CTlsCredentials> credentials, std::string serverName,
                           std::chrono::milliseconds handshakeTimeout) {
  std::lock_guard lock(m_mutex);
  m_tls = std::move(credentials);
  m_tlsServerName = std::move(serverName);
  m_tlsHandshakeTimeout = handshakeTimeout;
}

bool CSocketClient::IsProtected() const {
  auto session = CurrentSession();
  return session && session->IsProtected();
}

std::string CSocketClient::TlsFailure() const {
  std::lock_guard lock(m_mutex);
  return m_tlsFailure;
}

bool CSocketClient::IsConnected() const {
  auto session = CurrentSession();
  return session && session->IsConnected();
}

uint32_t CSocketClient::Send(const void* data, size_t length) {
  auto session = CurrentSession();
  return session ? session->Send(data, length) : kWsaENotConn;
}

SocketAddress CSocketClient::LocalAddress() const {
  auto session = CurrentSession();
  return session && session->IsConnected() ? session->Local() : SocketAddress{};
}

SocketAddress CSocketClient::PeerAddress() const {
  auto session = CurrentSession();
  return session && session->IsConnected() ? session->Peer() : SocketAddress{};
}

}  // namespace platform
