#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "console/client/restart_report.h"
#include "platform/net/socket_client.h"
#include "platform/net/socket_client_handler.h"
#include "service/records/message_framer.h"
#include "service/records/server_configuration.h"

// The console's client of the line-sharing service: connects to the
// service, asks for its configuration, keeps the received configuration as
// the copy the windows edit, sends it back and asks for a telephony restart.
// Reports to one listener of type T (ITapiServerClientInterface).
//
// Threads: one driving thread (the window's) calls Connect, Shutdown, the
// sends and edits the configuration under LockConfiguration().
// Connects with TLS when the machine's security settings ask for it (and
// then not at all when its client files do not load). A connection
// attempt runs on the client's connect thread so the window never waits for
// it; received messages are handled on the connection's receive thread,
// which replaces the configuration under the same lock. Listener calls come
// from those two threads; after Shutdown has returned none comes any more.
// Not copyable.
template <typename T>
class CTapiServerClientImpl : public platform::ISocketClientHandler {
 public:
  // Kind of the lock that guards the configuration.
  using ConfigurationLock = std::unique_lock<std::mutex>;

  explicit CTapiServerClientImpl(T* listener);
  // Shuts down and waits for the client's threads.
  ~CTapiServerClientImpl() override;
  CTapiServerClientImpl(const CTapiServerClientImpl&) = delete;
  CTapiServerClientImpl& operator=(const CTapiServerClientImpl&) = delete;

  // Where the service is; set before Connect. The port is decimal text,
  // "2000" until set.
  void SetServer(const std::string& address, const std::string& port);

  // Starts a connection attempt (closing an open connection first) and
  // returns at once; the outcome reaches the listener as OnConnected or
  // OnConnectionFailed. Does nothing after Shutdown.
  void Connect();

  // Closes the connection for good: forgets the listener, suppresses the
  // failure reports, interrupts an attempt in progress and waits for it.
  void Shutdown();

  // Writes `text` as it is when connected; otherwise does nothing. True
  // when the whole text went out.
  bool SendRawMessage(const std::string& text);
  void RequestServerConfig();
  void RequestTapiRestart();

  // What became of the configuration: sent, not sent for want of a
  // connection, or refused because its text (of `textSize` bytes) is longer
  // than one message may be, which no peer would take.
  struct ConfigurationSend {
    enum Result { Sent, NotConnected, TooLarge } result;
    std::size_t textSize;
  };
  // Sends the configuration as it stands now (the windows' edits
  // included), unless it is too large (see ConfigurationSend).
  ConfigurationSend SendConfiguration();

  bool IsConnected() const { return m_connected; }
  // Whether the last connection that came up runs TLS; valid from
  // OnConnected on.
  bool IsProtected() const { return m_protected; }
  bool IsConnecting() const { return m_connecting; }

  // The configuration as last received and edited: hold the lock while
  // using it, and keep no reference into the line list once it is released
  // (a received configuration replaces the list).
  ConfigurationLock LockConfiguration() { return ConfigurationLock(m_configurationMutex); }
  CServerConfiguration& Configuration() { return m_configuration; }

  // "host : port" of an address, as the traces show it.
  static std::string GetAddress(const platform::SocketAddress& address);

  // ISocketClientHandler.
  void OnThreadBegin(const platform::SocketAddress& local) override;
  void OnThreadExit() override;
  void OnDataReceived(const uint8_t* data, size_t length, const platform::SocketAddress& peer) override;
  void OnConnectionDropped(uint32_t socketError) override;
  void OnConnectionError(uint32_t socketError) override;

 private:
  void RunConnectAttempt(std::string address, std::string port);
  // Starts reassembling messages afresh.
  void ResetFramer();
  void HandleMessage(const xmls::RecordText& message, std::string_view text);
  void SendClientRequest(int request);
  // Tells the listener, unless shut down, that an attempt failed.
  void ReportConnectionFailure(uint32_t socketError, const std::string& text);
  // Joins a finished or interrupted connect thread; driving thread only.
  void JoinConnectThread();

  std::mutex m_listenerMutex;  // held while the listener is called or changed
  T* m_listener;               // not owned; null after Shutdown

  std::string m_serverAddress;
  std::string m_serverPort = "2000";

  std::atomic<bool> m_connecting{false};
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_protected{false};
  std::atomic<bool> m_shutdown{false};

  std::mutex m_configurationMutex;
  CServerConfiguration m_configuration;

  std::mutex m_restartReportMutex;  // sends and the receive thread both use it
  CRestartReport m_restartReport;    // of the current connection

  // Received bytes until a message is complete; made anew for each
  // connection before it starts receiving, then used by its receive thread
  // only.
  std::unique_ptr<CMessageFramer> m_framer;
  platform::CSocketClient m_socket;
  std::thread m_connectThread;
};
