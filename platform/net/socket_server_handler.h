#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/peer_certificate.h"
#include "platform/net/socket_address.h"

namespace platform {

// What a CSocketServer reports to its owner. Every callback has an empty
// default, so a handler overrides only what it needs.
//
// Threads: the server runs on a small pool of threads. The server-wide
// callbacks (slots 1 to 4, 8, 11 and 13) come from the accepting side, one at a time.
// The callbacks of one connection (slots 5, 6, 7, 9, 10) are serialised on
// that connection, in this order: OnAddConnection, any number of
// OnDataReceived / OnConnectionError, then OnConnectionDropped and finally
// OnConnectionRemoved. Callbacks of different connections run concurrently.
// A callback must not block for long (it holds up its connection and one
// pool thread) and must not call CSocketServer::Stop.
class ISocketServerHandler {
 public:
  virtual ~ISocketServerHandler() = default;

  // 1: the server is listening on `local` (the bound address and port).
  virtual void OnThreadBegin(const SocketAddress& local) { (void)local; }
  // 2: the server has ended: the listener and every connection are closed.
  virtual void OnThreadExit() {}
  // 3 and 4: the accept loop starts and ends.
  virtual void OnServerLoopEntered() {}
  virtual void OnServerLoopLeft() {}
  // 5: a client connected; comes before any of its data.
  virtual void OnAddConnection(ConnectionId connection, const SocketAddress& peer) {
    (void)connection;
    (void)peer;
  }
  // 6: the connection is gone from the server's list; the last callback of
  // that connection.
  virtual void OnConnectionRemoved(ConnectionId connection, const SocketAddress& peer) {
    (void)connection;
    (void)peer;
  }
  // 7: bytes of one receive, in stream order for the connection. `data` is
  // valid only during the call and is not zero-terminated.
  virtual void OnDataReceived(ConnectionId connection, const uint8_t* data, size_t length,
                              const SocketAddress& peer) {
    (void)connection;
    (void)data;
    (void)length;
    (void)peer;
  }
  // 8: accepting failed with `socketError`; `peer` is null when no valid
  // socket came of it. The server then stops accepting, closes every
  // connection and ends (OnServerLoopLeft, OnThreadExit).
  virtual void OnConnectionFailure(uint32_t socketError, const SocketAddress* peer) {
    (void)socketError;
    (void)peer;
  }
  // 9: the connection is gone: `socketError` is 0 when the peer closed it
  // in order, else a code for which IsConnectionDropped() holds (reset,
  // aborted, closed by this side when the server stops, ...).
  virtual void OnConnectionDropped(ConnectionId connection, const SocketAddress& peer,
                                   uint32_t socketError) {
    (void)connection;
    (void)peer;
    (void)socketError;
  }
  // 10: a receive failed in a way that leaves the connection open; the
  // server keeps reading.
  virtual void OnConnectionError(ConnectionId connection, uint32_t socketError) {
    (void)connection;
    (void)socketError;
  }
  // 11: a client was turned away: its address is outside the allow-list,
  // its address or the server has as many connections as allowed, the
  // process is out of descriptors, its TLS handshake failed, or it sent no
  // complete message in time and its place was needed (`reason` says why).
  // Only the first refusal of a burst for one reason is reported here (the
  // rest are counted, see 13). Comes from the accepting side.
  virtual void OnConnectionRefused(const SocketAddress& peer, const std::string& reason) {
    (void)peer;
    (void)reason;
  }
  // 12: with TLS, the client's verified certificate; comes on the
  // connection just before OnAddConnection.
  virtual void OnPeerVerified(ConnectionId connection, const PeerCertificate& certificate) {
    (void)connection;
    (void)certificate;
  }
  // 13: a burst of refusals for `reason` has ended (no refusal for that
  // reason for a while, or the server stops); `unreported` more clients
  // were refused after the one reported through 11. Accepting side.
  virtual void OnRefusalBurstEnded(const std::string& reason, size_t unreported) {
    (void)reason;
    (void)unreported;
  }
};

}  // namespace platform
