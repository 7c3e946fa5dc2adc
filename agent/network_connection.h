#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "agent/packet_service_layer_base.h"
#include "platform/net/socket_client.h"
#include "platform/net/socket_client_handler.h"

// The agent's TCP connection to the line-sharing service, one per open
// line. Connect is one attempt; after a loss the receive thread of the lost
// connection reports every active call idle and tries again every second
// until it is connected or the line closes. Why a connect failed is traced,
// shown to the user once per new reason (see ShowUserMessage) and kept for
// the line's device status until a connect succeeds. Destroying it shuts it
// down and waits for its threads.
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

  // Why the connection is down, in words; empty while it works or before
  // the first attempt. Any thread.
  std::string ConnectionProblem() const;

 private:
  // Traces `problem`, keeps it and shows it to the user unless it is the
  // one shown last; an empty problem (connected) clears it.
  void SetProblem(const std::string& problem);
  // Takes the machine's TLS settings for this connection and its
  // reconnects; false (traced) when TLS is on but the files do not load.
  bool PrepareTls();
  bool ConnectProvider();

  std::string m_serverAddress;
  std::string m_serverPort = "2000";
  mutable std::mutex m_problemMutex;
  std::string m_problem;  // see ConnectionProblem; under m_problemMutex
  // When the current connection was made, and whether anything came on it:
  // a service that closes a connection at once without a word refused it.
  std::atomic<std::chrono::steady_clock::rep> m_connectedAt{0};
  std::atomic<bool> m_heardFrom{false};
  std::unique_ptr<platform::CSocketClient> m_client;  // freed first in the destructor: joins the receive threads
};
