#pragma once

#include <cstdint>
#include <memory>

#include "platform/thread.h"
#include "provider_ui/announcement_handler.h"
#include "provider_ui/discovery_cipher.h"

// The WiFi device search: listens (never sends) on the discovery port of
// every IPv4 interface for the phone application's sealed announcements and
// reports every phone they describe. A datagram is taken into a receive
// buffer of kReceiveBufferSize bytes; one that fills it (or is longer) is
// dropped whole, since its end is lost, and so is one that does not open
// under the discovery key.
class UdpDiscoveryListener {
 public:
  static constexpr std::size_t kReceiveBufferSize = 2048;

  explicit UdpDiscoveryListener(DiscoverySettings settings);
  // Stops the search.
  ~UdpDiscoveryListener();
  UdpDiscoveryListener(const UdpDiscoveryListener&) = delete;
  UdpDiscoveryListener& operator=(const UdpDiscoveryListener&) = delete;

  // Binds the port (0: any free one) and starts the reader thread, which
  // calls `found` for every device until Stop. False (traced) when the
  // socket cannot be made or bound, or the thread not started.
  bool Start(AnnouncementHandler::Found found);

  // The bound port, once started.
  uint16_t port() const { return m_port; }

  // Ends the reader within one poll period and closes the socket; no device
  // is reported after it returns. Any thread but the reader's.
  void Stop();

  // What the reader does with a datagram of `received` bytes, the first
  // min(received, kReceiveBufferSize) of which are at `buffer`: drops it
  // when it fills the buffer or does not open, else hands its announcement
  // to `handler`.
  static void TakeDatagram(const char* buffer, std::size_t received, const DiscoverySettings& settings,
                           AnnouncementHandler& handler);

 private:
  struct Shared;
  static void ReadUDPDataThreadProc(const std::shared_ptr<Shared>& shared, const platform::StopSignal& stop);

  const DiscoverySettings m_settings;
  std::shared_ptr<Shared> m_shared;  // with the reader thread
  uint16_t m_port = 0;
  platform::Thread m_thread;
};
