#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/named_event.h"
#include "platform/thread.h"
#include "provider/line_configuration.h"
#include "provider/packet_service_layer_base.h"

// True when `text` is a dotted IPv4 address, which a WiFi line connects to
// without a name lookup.
bool IsDottedIPv4(const std::string& text);

// Points `wifi` at the phone by `address` as a user typed it: a dotted IPv4
// address is used as it is (static address mode), anything else is a host
// name resolved at each connect, and the address resolved for an earlier
// name is dropped with it. The rule of every place a user sets the address.
void SetWifiAddress(WifiConnectionSettings* wifi, const std::string& address);

// The phone transport of WiFi lines: a TCP client of the phone app, which
// listens on the phone's address in the local network. A connect thread
// ("CommThread") tries every 5 s until the phone answers; after each connect a
// reader thread feeds the received bytes to the protocol layer. Messages are
// written as the envelope text followed by CR LF, one send each.
//
// Every blocking call (connect, receive, the pause between attempts, a send
// to a phone that stopped reading) also waits on a wake-up descriptor that
// ShutdownConnectionLayer signals, so a line close never waits for the
// network. Only the name lookup
// of a "HOSTNAME" line blocks for as long as the resolver takes.
//
// The line must outlive this object; the destructor shuts the link down.
class WifiConnection : public PacketServiceLayerBase {
 public:
  // Time line open waits for the first connect before it goes on without.
  static constexpr uint32_t kConnectWaitMs = 8000;
  // Pause between two failed connect attempts.
  static constexpr uint32_t kRetryPauseMs = 5000;
  // Largest chunk one receive hands to the protocol layer.
  static constexpr std::size_t kReceiveBufferSize = 2048;

  // Starts the connection observer; nothing is connected until Connect.
  explicit WifiConnection(IPhoneLine* line);
  ~WifiConnection() override;

  void ShutdownConnectionLayer() override;
  // Starts the connect thread and waits up to kConnectWaitMs for its first
  // result. Always 0: the line opens even when the phone is not reachable,
  // and the connect thread keeps trying in the background.
  LONG Connect() override;
  // Shuts the link down and connects again, unless the line is closing.
  void Reconnect() override;
  void SendRawMessage(const std::string& message) override;

  // Lets the observer reconnect on its next check.
  void RequestReconnect();

 private:
  // A connect attempt's outcome.
  enum class Attempt { kConnected, kFailed, kInterrupted };

  void StartWifiCommThread();
  void StartMessageReceiver();
  void WaitForCommThreadEnd();
  void WaitForSocketReadThreadEnd();
  void CloseTCPConnection();
  // The connect loop of the connect thread; true once connected.
  bool ConnectProvider();
  // The address to connect to, after the line's configuration was reloaded.
  std::string ChooseAddress();
  // Whether ChooseAddress looks the phone's host name up.
  bool AddressedByName();
  Attempt ConnectOnce(const std::string& address, uint16_t port);
  void SocketReaderProc(int socket);
  // Waits up to timeoutMs for `events` on `fd` or for the wake-up; the
  // revents of `fd`, or -1 once the wake-up is signalled (or poll fails).
  int WaitFor(int fd, short events, int timeoutMs) const;
  bool WakeSignalled() const;
  void SignalWake();
  void DrainWake();

  int m_wake = -1;  // eventfd, readable while the link is being shut down
  std::mutex m_socketMutex;  // guards m_socket against send, shutdown and close
  int m_socket = -1;
  // Line open starts the connect thread on TAPI's thread, the observer's
  // reconnect waits for it and starts it again; the connect thread itself
  // never takes this lock.
  std::mutex m_commThreadMutex;
  platform::Thread m_commThread;
  platform::Thread m_readerThread;
  platform::NamedEvent m_deviceConnectedEvent;
  platform::NamedEvent m_connectionErrorEvent;
};
