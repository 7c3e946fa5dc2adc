#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/net/socket_address.h"

namespace platform {

// What a CSocketClient reports to its owner. Every callback has an empty
// default.
//
// Threads: OnThreadBegin, OnDataReceived, OnConnectionError,
// OnConnectionDropped and OnThreadExit come from the connection's receive
// thread, in that order of life: OnThreadBegin first, OnThreadExit last.
// The one exception is a failed CSocketClient::Connect, which reports its
// error through OnConnectionError on the calling thread before it returns.
// Callbacks may call CSocketClient::Connect/Start again (reconnect), Send
// and Close.
class ISocketClientHandler {
 public:
  virtual ~ISocketClientHandler() = default;

  // 0: receiving has started; `local` is the socket's own address.
  virtual void OnThreadBegin(const SocketAddress& local) { (void)local; }
  // 1: the receive thread is done with this connection.
  virtual void OnThreadExit() {}
  // 2: bytes of one receive, in stream order. `data` is valid only during
  // the call and is not zero-terminated.
  virtual void OnDataReceived(const uint8_t* data, size_t length, const SocketAddress& peer) {
    (void)data;
    (void)length;
    (void)peer;
  }
  // 3: the connection is gone: `socketError` 0 when the peer closed it in
  // order, else a code for which IsConnectionDropped() holds (kWsaENotSock
  // when this side closed it).
  virtual void OnConnectionDropped(uint32_t socketError) { (void)socketError; }
  // 4: a connection attempt failed, or a receive failed in a way that
  // leaves the connection open (reading goes on).
  virtual void OnConnectionError(uint32_t socketError) { (void)socketError; }
};

}  // namespace platform
