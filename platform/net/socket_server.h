#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/net/address_allow_list.h"
#include "platform/net/socket_address.h"
#include "platform/net/socket_server_handler.h"
#include "platform/net/tls_credentials.h"

namespace platform {

// A TCP server for many clients at once: one listening IPv4 socket and any
// number of accepted connections, served event-driven by a small fixed pool
// of threads (no thread per client). It reports through an
// ISocketServerHandler and sends to one or all connections.
//
// Listen, Stop and the destructor are called by the owner's thread (never
// from a handler callback); Broadcast, Send and the queries may be called
// from any thread, callbacks included. Not copyable.
class CSocketServer {
 public:
  struct Options {
    // Threads that serve the listener and all connections.
    unsigned threads = 2;
    // Data queued for one connection that does not read may not grow past
    // this; a connection that falls further behind is closed (and then
    // reported dropped by its reader).
    size_t maxQueuedBytesPerConnection = 16u * 1024 * 1024;
    // Clients whose address is outside this list are closed at once and
    // reported refused; empty admits everyone.
    CAddressAllowList allowList;
    // Server credentials: when set, every connection must complete a TLS
    // handshake with a client certificate the credentials' authority
    // signed before it is added; data then travels inside TLS. Null: plain
    // TCP.
    std::shared_ptr<const CTlsCredentials> tls;
    // A TLS client that has not finished its handshake by then is refused.
    unsigned handshakeSeconds = 10;
    // Connections open at once, in all and from one peer address (TLS
    // handshakes in progress included); no bound unless the owner sets one.
    // A client past either bound is closed at once and reported refused,
    // unless room is made for it (see firstMessageSeconds).
    size_t maxConnections = std::numeric_limits<size_t>::max();
    size_t maxConnectionsPerAddress = std::numeric_limits<size_t>::max();
    // A connection that has not proved itself (MarkProven, or a verified
    // TLS certificate) this long after it was accepted is closed when its
    // place is needed: when a bound above is reached or the process runs out
    // of descriptors. Clients that are merely quiet keep their connection
    // while there is room.
    unsigned firstMessageSeconds = 10;
    // Refusals for one reason closer together than this form one burst,
    // reported once (ISocketServerHandler slots 11 and 13).
    std::chrono::milliseconds refusalQuiet{5000};
  };

  CSocketServer();
  explicit CSocketServer(Options options);
  // Stops the server if it is running.
  ~CSocketServer();
  CSocketServer(const CSocketServer&) = delete;
  CSocketServer& operator=(const CSocketServer&) = delete;

  // The handler receives every callback of the next Listen; it must stay
  // alive until Stop has returned. Set it while the server is stopped.
  void SetHandler(ISocketServerHandler* handler);

  // Options for the next Listen (allow-list, TLS, ...). Set while the
  // server is stopped.
  void SetOptions(Options options);

  // Resolves `address` and `port` (texts, system resolver, IPv4 stream
  // sockets; an empty address stands for the local host name, an empty port
  // for "0"), binds, listens with the system's maximum backlog and starts
  // serving. Returns 0, or the socket error of the step that failed
  // (kWsaEAddrInUse, kWsaHostNotFound, ...); kWsaEIsConn when already
  // listening.
  uint32_t Listen(std::string_view address, std::string_view port);

  // Closes the listener and every connection, waits until every callback
  // has run (OnThreadExit last) and the pool threads have ended. Returns
  // promptly; nothing to do when not listening.
  void Stop();

  // True from a successful Listen until the server ends (Stop, or an accept
  // failure).
  bool IsListening() const;

  // The bound address (with the port the system chose for port "0");
  // empty when not listening.
  SocketAddress LocalAddress() const;

  // Number of connections now open.
  size_t ConnectionCount() const;

  // Queues `data` for every connection open at the time of the call, each
  // receiving the whole text in order after anything sent to it before.
  // Safe while connections come and go. Returns the number of connections
  // it was queued for; send failures are not reported (a dead connection is
  // found by its reader).
  size_t Broadcast(std::string_view data);

  // Queues `data` for one connection; false when it is not open.
  bool Send(ConnectionId connection, std::string_view data);

  // Closes one connection; it is then reported dropped and removed.
  bool CloseConnection(ConnectionId connection);

  // The connection has shown it is a client of ours (it sent a complete
  // message): it is no longer closed to make room for others. Any thread;
  // false when it is not open.
  bool MarkProven(ConnectionId connection);

  // TLS credentials for the connections accepted from now on (a reloaded
  // revocation list, say); open sessions are checked against them once and
  // those whose certificate they no longer trust are ended (reported
  // refused, then dropped). False when the server is not listening with
  // TLS. Any thread.
  bool ReplaceTlsCredentials(std::shared_ptr<const CTlsCredentials> tls);

 private:
  class Run;  // one listening period: I/O context, pool, listener, connections

  std::shared_ptr<Run> CurrentRun() const;

  Options m_options;
  ISocketServerHandler* m_handler = nullptr;  // not owned
  mutable std::mutex m_mutex;                 // guards m_run
  std::shared_ptr<Run> m_run;                 // null while stopped
};

}  // namespace platform
