#pragma once

#include <cstdint>
#include <sys/socket.h>

// The Linux kernel's interface for synchronous (SCO) audio sockets, as far
// as the bridge uses it: the protocol number within AF_BLUETOOTH and the
// socket address. A Bluetooth device address travels in the kernel's byte
// order, least significant byte first ("AA:BB:CC:DD:EE:FF" is FF EE DD CC BB AA).
namespace sco {

inline constexpr int kProtocolSco = 2;  // the protocol argument of socket(AF_BLUETOOTH, SOCK_SEQPACKET, ...)

struct DeviceAddress {
  uint8_t Bytes[6];
};

struct SocketAddress {
  sa_family_t Family;  // AF_BLUETOOTH
  DeviceAddress Device;
};
static_assert(sizeof(DeviceAddress) == 6 && sizeof(SocketAddress) == 8, "the kernel's layout");

}  // namespace sco
