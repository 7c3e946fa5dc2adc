#pragma once

// Internal to the socket facility: keeps Asio out of the public headers.
#include <cstdint>

#include <asio/error_code.hpp>
#include <asio/ip/tcp.hpp>

#include "platform/net/socket_address.h"
#include "platform/net/socket_errors.h"

namespace platform::net_detail {

// One receive takes at most this much, as the layers above expect.
inline constexpr size_t kReadChunk = 65536;

inline SocketAddress ToSocketAddress(const asio::ip::tcp::endpoint& endpoint) {
  return SocketAddress{endpoint.address().to_string(), endpoint.port()};
}

// The Windows socket error number for an Asio result. End of stream (the
// peer closed) is 0; an operation aborted because this side closed the
// socket is kWsaENotSock, as a closed socket reports it.
uint32_t SocketErrorFromAsio(const asio::error_code& error);

// How one connection's receive failures are taken, by server and client
// alike. Used on the connection's own thread or strand only.
class ReceiveFailures {
 public:
  enum class Action {
    kAwaitSend,  // the stream ended while a send is in flight: let the send tell
    kDrop,       // the connection is gone: report it dropped with the code
    kReport,     // report the code as an error and keep reading
  };

  // A receive succeeded.
  void Received() { m_consecutive = 0; }

  // A receive failed with `error`; `*code` is the socket error to report.
  Action Classify(const asio::error_code& error, bool sendInFlight, uint32_t* code) {
    *code = SocketErrorFromAsio(error);
    // A reset that a send noticed first leaves the reader only the end of
    // the stream; it is reported as the reset all the same.
    if (*code == 0 && sendInFlight) {
      m_endSeen = true;
      return Action::kAwaitSend;
    }
    if (*code == 0) *code = m_sendDropError;
    // An error that keeps coming back would spin the reader: after a run of
    // them the connection is given up.
    if (IsConnectionDropped(*code) || ++m_consecutive >= kMaxConsecutive) return Action::kDrop;
    return Action::kReport;
  }

  // Acts on a failed receive: nothing while a send is in flight that will
  // tell the end (kAwaitSend), `drop(code)` when the connection is gone,
  // otherwise `report(code)`, after which the caller reads on.
  template <class Drop, class Report>
  void Failed(const asio::error_code& error, bool sendInFlight, Drop&& drop, Report&& report) {
    uint32_t code = 0;
    switch (Classify(error, sendInFlight, &code)) {
      case Action::kAwaitSend:
        return;
      case Action::kDrop:
        drop(code);
        return;
      case Action::kReport:
        report(code);
        return;
    }
  }

  // A send finished with `error`. True when the reader waits for it
  // (kAwaitSend): the connection is then to be dropped with `*code`.
  bool SendDone(const asio::error_code& error, uint32_t* code) {
    const uint32_t result = error ? SocketErrorFromAsio(error) : 0;
    if (result != 0 && IsConnectionDropped(result)) m_sendDropError = result;
    if (!m_endSeen) return false;
    m_endSeen = false;
    *code = m_sendDropError;
    return true;
  }

 private:
  static constexpr unsigned kMaxConsecutive = 16;
  unsigned m_consecutive = 0;    // receive errors in a row
  uint32_t m_sendDropError = 0;  // a drop that a send saw first (reset)
  bool m_endSeen = false;        // the reader met the end while a send was in flight
};

}  // namespace platform::net_detail
