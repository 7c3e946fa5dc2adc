#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/socket_address.h"
#include "platform/net/socket_client_handler.h"
#include "platform/net/tls_credentials.h"

namespace platform {

// One outgoing TCP connection with its own receive thread, reporting
// through an ISocketClientHandler. A client object may be connected again
// and again (each connection gets a new receive thread), also from inside
// its own callbacks, which is how a lost connection is re-established.
//
// Connect, Close, Send and the queries may be called from any thread,
// callbacks included; Connect and Send block, and Close (from another
// thread) interrupts both. Not copyable.
class CSocketClient {
 public:
  CSocketClient();
  // Closes the connection and waits for every receive thread.
  ~CSocketClient();
  CSocketClient(const CSocketClient&) = delete;
  CSocketClient& operator=(const CSocketClient&) = delete;

  // The handler gets the callbacks of later connections; it must stay alive
  // until Close has returned (or the client is destroyed).
  void SetHandler(ISocketClientHandler* handler);

  // Later connections run TLS with these client credentials (null: plain
  // TCP) and accept only a server whose certificate the credentials'
  // authority signed for `serverName` (empty: the host given to Connect).
  // A handshake that fails, or that the server does not complete within
  // `handshakeTimeout`, makes Connect fail with kWsaEConnAborted;
  // TlsFailure() then says why.
  void SetTls(std::shared_ptr<const CTlsCredentials> credentials, std::string serverName = "",
              std::chrono::milliseconds handshakeTimeout = std::chrono::seconds(10));

  // True while the current connection is open and runs TLS.
  bool IsProtected() const;

  // Why the last failed Connect's handshake failed; empty when it did not.
  std::string TlsFailure() const;

  // Closes any current connection, then resolves `host` and `port` (texts,
  // system resolver, IPv4) and connects. Returns 0, or the socket error
  // (kWsaEConnRefused, kWsaHostNotFound, kWsaENotSock when Close interrupted
  // it), which is also reported through OnConnectionError before returning.
  // No data is delivered until StartReceiving, so the caller can note the
  // connection first.
  uint32_t Connect(std::string_view host, std::string_view port);

  // Starts delivering this connection's callbacks on its receive thread
  // (OnThreadBegin first). kWsaENotConn when there is no connection.
  uint32_t StartReceiving();

  // Connect and StartReceiving in one.
  uint32_t Start(std::string_view host, std::string_view port);

  // Shuts the connection down both ways and closes it; its receive thread
  // reports it dropped (kWsaENotSock) and ends. Waits for that thread unless
  // called on it. An attempt in progress in Connect ends at once.
  void Close();

  // True while a connection is open (until it drops or is closed).
  bool IsConnected() const;

  // Writes all of `data`; blocks until it is written, the connection fails
  // or Close is called. Returns 0 or the socket error (kWsaENotConn when not
  // connected).
  uint32_t Send(const void* data, size_t length);
  uint32_t Send(std::string_view text) { return Send(text.data(), text.size()); }

  // Addresses of the current connection; empty when not connected.
  SocketAddress LocalAddress() const;
  SocketAddress PeerAddress() const;

 private:
  class Session;  // one connection: I/O context, socket, receive thread

  std::shared_ptr<Session> CurrentSession() const;
  // Waits for the receive threads of closed sessions, except the calling
  // thread's own, which stays listed for a later call.
  void JoinRetired();

  mutable std::mutex m_mutex;  // guards the fields below
  ISocketClientHandler* m_handler = nullptr;  // not owned
  std::shared_ptr<Session> m_session;         // the current connection, if any
  std::vector<std::shared_ptr<Session>> m_retired;  // closed, threads not yet joined
  std::shared_ptr<const CTlsCredentials> m_tls;     // for later connections; null: plain TCP
  std::string m_tlsServerName;
  std::chrono::milliseconds m_tlsHandshakeTimeout{10000};
  std::string m_tlsFailure;  // of the last failed Connect
};

}  // namespace platform
