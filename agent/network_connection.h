#pragma once

#include <memory>
#include <string>

#include "agent/packet_service_layer_base.h"
#include "platform/net/socket_client.h"
#include "platform/net/socket_client_handler.h"

// The agent's TCP connection to the line-sharing service, one per open
// line. Connect is one attempt; after a loss the receive thread of the lost
// connection reports every active call idle and tries again every second
// until it is connected or the line closes. Destroying it shuts it down and
// waits for its threads.
class CNetworkConnection : public CPacketServiceLayerBase, public platform::ISocketClientHandler {
 public:
  static constexpr std::chrono::milliseconds kReconnectPause{1000};

  explicit CNetworkConnection(CProviderTapiLine* line);
  ~CNetworkConnection() override;

  void setServerAddress(const std::string& address) { m_serverAddress = address; }
  void setServerPort(const std::string& port) { m_serverPort = port; }

  void ShutdownConnectionLayer() override;
  LONG Connect() override;
  void Reconnect() override;
  bool SendRawMessage(const std::string& text) override;

  void OnThreadBegin(const platform::SocketAddress& local) override;
  void OnThreadExit() override;
  void OnDataReceived(const uint8_t* data, size_t length, const platform::SocketAddress& peer) override;
  void OnConnectionDropped(uint32_t socketError) override;
  void OnConnectionError(uint32_t socketError) override;

 private:
  // Takes the machine's TLS settings for this connection and its
  // reconnects; false (traced) when TLS is on but the files do not load.
  bool PrepareTls();
  bool ConnectProvider();

  std::string m_serverAddress;
  std::string m_serverPort = "2000";
  std::unique_ptr<platform::CSocketClient> m_client;  // freed first in the destructor: joins the receive threads
};
