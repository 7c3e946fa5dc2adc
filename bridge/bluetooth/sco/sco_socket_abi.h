#pragma once

#include <cstdint>
#include <sys/socket.h>

// The Linux kernel's interface for synchronous (SCO) audio sockets, as far
// as the bridge uses it: the protocol number within AF_BLUETOOTH and the
// socket address. A Bluetooth device address travels in the kernel's byte
// order, least significant byte first ("AA:BB:CC:DD:EE:FF" is FF EE DD CC BB AA).
namespace sco {

inline constexpr int kProtocolSco = 2;
// The voice setting of a socket: setsockopt(fd, kSolBluetooth, kOptionVoice, VoiceSetting).
inline constexpr int kSolBluetooth = 274;
inline constexpr int kOptionVoice = 11;
inline constexpr uint16_t kVoiceCvsd16Bit = 0x0060;
inline constexpr uint16_t kVoiceTransparent = 0x0003;

struct VoiceSetting {
  uint16_t Setting;
};  // the protocol argument of socket(AF_BLUETOOTH, SOCK_SEQPACKET, ...)

struct DeviceAddress {
  uint8_t Bytes[6];
};

struct SocketAddress {
  sa_family_t Family;  // AF_BLUETOOTH
  DeviceAddress Device;
};
static_assert(sizeof(DeviceAddress) == 6 && sizeof(SocketAddress) == 8, "the kernel's layout");

}  // namespace sco
