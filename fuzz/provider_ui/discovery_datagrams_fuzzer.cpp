// The WiFi device search's datagrams, taken as its reader takes them
// (UdpDiscoveryListener::TakeDatagram: the receive buffer's bound, the
// discovery cipher, the joining of announcements by bracket depth):
//  - each input line as a datagram as received;
//  - each input line as announcement text that the phone seals into one
//    datagram under the built-in discovery key (the joiner drops line
//    breaks, so the lines joined are the announcement text).
//
// Seeds: announcements of the phone simulator (AnnouncementText of a
// device, sealed by SealAnnouncement), whole and cut into several
// datagrams; announcements without pinhash, with members that are not
// texts, with nested brackets, a stray closing bracket, blanks between
// announcements; a datagram that fills the receive buffer.
//
// Oracles: sealed lines that all fit the receive buffer find the same
// devices as the whole text handed over at once, as a serial port's search
// does; a device found, announced again and read back is the same device.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "provider_ui/announcement_handler.h"
#include "provider_ui/discovered_device.h"
#include "provider_ui/discovery_cipher.h"
#include "provider_ui/udp_discovery_listener.h"
#include "support/quiet_trace.h"

namespace {

// What identifies a found device.
std::string Identity(const DiscoveredDevice& device) {
  return AnnouncementText(device) + '\n' + std::to_string(device.connectionType) + '\n' + device.comPortName;
}

void CheckAnnouncedAgain(const DiscoveredDevice& device) {
  std::string problem;
  const auto again = ParseAnnouncement(AnnouncementText(device), device.connectionType, device.comPortName, &problem);
  if (!again || Identity(*again) != Identity(device)) __builtin_trap();
}

std::vector<std::string> Found(const std::vector<std::string>& datagrams, const DiscoverySettings& settings) {
  std::vector<std::string> found;
  AnnouncementHandler handler(kDeviceKindWifi, [&found](const DiscoveredDevice& device) {
    CheckAnnouncedAgain(device);
    found.push_back(Identity(device));
  });
  for (const std::string& datagram : datagrams) {
    UdpDiscoveryListener::TakeDatagram(datagram.data(), datagram.size(), settings, handler);
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietTrace();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const DiscoverySettings settings = DefaultDiscoverySettings();

  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    lines.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  Found(lines, settings);

  std::vector<std::string> sealed;
  bool allFit = true;
  for (const std::string& line : lines) {
    sealed.push_back(SealAnnouncement(line, settings));
    if (sealed.back().empty()) __builtin_trap();
    allFit = allFit && sealed.back().size() < UdpDiscoveryListener::kReceiveBufferSize;
  }
  const std::vector<std::string> bySealed = Found(sealed, settings);
  // A NUL ends a datagram's text, as it ends the phone's.
  if (allFit && input.find('\0') == std::string_view::npos) {
    std::vector<std::string> whole;
    AnnouncementHandler handler(kDeviceKindWifi,
                                [&whole](const DiscoveredDevice& device) { whole.push_back(Identity(device)); });
    handler.HandleMessage(input);
    if (whole != bySealed) __builtin_trap();
  }
  return 0;
}
