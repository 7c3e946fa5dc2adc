#pragma once

// Internal to the socket facility: keeps Asio out of the public headers.
#include <cstdint>

#include <asio/error_code.hpp>

namespace platform::net_detail {

// The Windows socket error number for an Asio result. End of stream (the
// peer closed) is 0; an operation aborted because this side closed the
// socket is kWsaENotSock, as a closed socket reports it.
uint32_t SocketErrorFromAsio(const asio::error_code& error);

}  // namespace platform::net_detail
