#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/trace_log.h"
#include "common/xml/serializable.h"
#include "platform/net/socket_errors.h"
#include "platform/net/socket_server.h"
#include "service/network/connection_framers.h"
#include "service/network/network_message_dispatcher.h"
#include "service/records/call_action_info.h"
#include "service/records/client_request_info.h"
#include "service/records/keep_alive_response_info.h"
#include "service/records/message_framer.h"
#include "service/records/server_configuration_store.h"
#include "service/records/user_state_info.h"

// The service's TCP side: listens on the configured address and port, cuts
// each client's byte stream into messages, hands the decoded records to its
// dispatcher `D` (INetworkMessageDispatcher or a class with the same four
// operations) and sends records to every client at once.
//
// The connections are served by the socket server's few event-driven
// threads, not a thread per client. A client that stops reading is
// disconnected once kMaxQueuedBytesPerClient wait for it, so it never holds
// up the others; one that sends more than CMessageFramer's bound without
// completing a message is disconnected as well.
//
// `configuration` and the dispatcher must outlive the layer. StartServer and
// StopServer are called by the owner's thread; BroadcastMessage from any
// thread. Not copyable.
template <class D>
class CNetworkLayerImpl : public platform::ISocketServerHandler {
 public:
  // Threads that serve the listener and every connection.
  static constexpr unsigned kServerThreads = 2;
  // What may wait to be sent to one client: a few configurations of the
  // largest size a client accepts, or thousands of call states.
  static constexpr std::size_t kMaxQueuedBytesPerClient = 4u * 1024 * 1024;

  explicit CNetworkLayerImpl(CServerConfigurationStore& configuration)
      : m_configuration(configuration), m_server(ServerOptions()) {}
  ~CNetworkLayerImpl() override { StopServer(); }
  CNetworkLayerImpl(const CNetworkLayerImpl&) = delete;
  CNetworkLayerImpl& operator=(const CNetworkLayerImpl&) = delete;

  // Set while the server is stopped; records of a layer without dispatcher
  // are read and dropped.
  void setDispatcher(D* dispatcher) { m_dispatcher = dispatcher; }

  // Listens on SocketBindingAddress:SocketBindingPort of the configuration.
  // False (traced "Failed to start server") when the address does not
  // resolve, the port is taken or the server already runs.
  bool StartServer() {
    FunctionTrace trace("CNetworkLayerImpl<T>::StartServer()");
    m_server.SetHandler(this);
    const std::string address = m_configuration.getSocketBindingAddress();
    const std::string port = m_configuration.getSocketBindingPort();
    const uint32_t error = m_server.Listen(address, port);
    if (error != 0) {
      TraceStream(ERROR) << "Failed to start server" << std::endl;
      TraceStream(ERROR) << "Communication Error: 0x" << std::hex << error << std::dec << " "
                         << platform::SocketErrorText(error) << std::endl;
      return false;
    }
    TraceStream(INFO) << "Server started" << std::endl;
    return true;
  }

  // Closes the listener and every client connection and waits until every
  // callback has run. Nothing to do when not listening.
  void StopServer() { m_server.Stop(); }

  // Sends the record's XML text to every connected client. False when not
  // listening or the text is empty; a client that cannot take it is not
  // reported (its reader finds it gone).
  bool BroadcastMessage(const xmls::Serializable& record) {
    if (!m_server.IsListening()) return false;
    const std::string text = record.toXML();
    if (text.empty()) {
      TraceStream(WARNING) << "Empty Message!" << std::endl;
      return false;
    }
    TraceStream(DEBUG) << "XMLClassName: " << record.getClassName() << std::endl;
    TraceXmlMessageLines(text);
    m_server.Broadcast(text);
    return true;
  }

  // The address and port listened on ("0.0.0.0:2000"), empty when stopped.
  platform::SocketAddress GetLocalAddress() const { return m_server.LocalAddress(); }
  bool IsListening() const { return m_server.IsListening(); }
  std::size_t ClientCount() const { return m_server.ConnectionCount(); }
  // Connections whose reassembly text is kept (the open ones).
  std::size_t PendingConnections() const { return m_framers.Count(); }

  // The address family of the listening socket.
  static constexpr int kAddressFamily = AF_INET;

  // ISocketServerHandler
  void OnThreadBegin(const platform::SocketAddress& local) override {
    TraceStream(INFO) << "Server Running on: " << local.ToString() << std::endl;
  }
  void OnThreadExit() override { TraceStream(INFO) << "Server Down!" << std::endl; }

  void OnAddConnection(platform::ConnectionId connection, const platform::SocketAddress& peer) override {
    m_framers.Add(connection, [this, peer](const std::string& className, const std::string& text) {
      ParseMessage(peer, className, text);
    });
    if (m_dispatcher != nullptr) m_dispatcher->OnNewClientConnected();
    TraceStream(INFO) << "Client connected: " << peer.ToString() << std::endl;
  }

  void OnConnectionRemoved(platform::ConnectionId connection, const platform::SocketAddress&) override {
    m_framers.Remove(connection);
  }

  void OnDataReceived(platform::ConnectionId connection, const uint8_t* data, std::size_t length,
                      const platform::SocketAddress& peer) override {
    TraceStream(XML) << "Client: " << peer.ToString() << std::endl;
    if (!m_framers.Feed(connection, std::string_view(reinterpret_cast<const char*>(data), length))) {
      // Not a client of ours: whatever follows could not be framed either.
      TraceStream(ERROR) << "Message too long, disconnecting " << peer.ToString() << std::endl;
      m_server.CloseConnection(connection);
    }
  }

  void OnConnectionFailure(uint32_t socketError, const platform::SocketAddress* peer) override {
    if (peer == nullptr) {
      TraceStream(ERROR) << "Connection abandoned. Not a valid socket: 0x" << std::hex << socketError << std::dec
                         << " " << platform::SocketErrorText(socketError) << std::endl;
    } else {
      TraceStream(ERROR) << "Connection abandoned: " << peer->ToString() << std::endl;
    }
  }

  void OnConnectionDropped(platform::ConnectionId, const platform::SocketAddress&, uint32_t) override {
    TraceStream(INFO) << "Client disconnected" << std::endl;
  }

  void OnConnectionError(platform::ConnectionId, uint32_t socketError) override {
    TraceStream(ERROR) << "Communication Error: 0x" << std::hex << socketError << std::dec << " "
                       << platform::SocketErrorText(socketError) << std::endl;
  }

 private:
  static platform::CSocketServer::Options ServerOptions() {
    platform::CSocketServer::Options options;
    options.threads = kServerThreads;
    options.maxQueuedBytesPerConnection = kMaxQueuedBytesPerClient;
    return options;
  }

  // One complete message of a client (already traced with its class name).
  // A record that does not read is dropped; the connection stays open.
  void ParseMessage(const platform::SocketAddress& peer, const std::string& className, const std::string& text) {
    if (className == "CCallActionInfo") {
      if (auto* action = Read<CCallActionInfo>(text)) {
        TraceStream(INFO) << "CallAction: " << action->CallAction.get() << std::endl;
        Hand(action, &D::OnActionRequest);
      }
    } else if (className == "CUserStateInfo") {
      if (auto* state = Read<CUserStateInfo>(text)) {
        TraceStream(INFO) << "UserStateInfo: From " << state->DisplayName.get() << std::endl;
        Hand(state, &D::OnUserStateInfo);
      }
    } else if (className == "CClientRequestInfo") {
      if (auto* request = Read<CClientRequestInfo>(text)) {
        TraceStream(INFO) << "ClientRequestInfo: " << request->ClientRequest.get() << std::endl;
        Hand(request, &D::OnClientRequest);
      }
    } else if (className == "CKeepAliveRequestInfo") {
      TraceStream(INFO) << "Sending KeepAlive response" << std::endl;
      BroadcastMessage(CKeepAliveResponseInfo());
    } else if (className == "CServerConfiguration") {
      ReplaceConfiguration(peer, text);
    }
  }

  // A fresh record read from `text`, or nullptr (traced) when it does not read.
  template <class Record>
  static Record* Read(const std::string& text) {
    auto* record = new Record;
    if (record->fromXML(text)) return record;
    TraceStream(ERROR) << "Unreadable " << record->getClassName() << " dropped" << std::endl;
    delete record;
    return nullptr;
  }

  template <class Record>
  void Hand(Record* record, void (D::*consumer)(Record*)) {
    if (m_dispatcher == nullptr) {
      delete record;
      return;
    }
    (m_dispatcher->*consumer)(record);
  }

  // The console's new configuration replaces the service's only when it
  // reads completely and is saved; then every client gets the new copy.
  void ReplaceConfiguration(const platform::SocketAddress& peer, const std::string& text) {
    auto lock = m_configuration.lock();
    if (!m_configuration.ReplaceConfiguration(text)) {
      TraceStream(ERROR) << "Configuration from " << peer.ToString() << " not taken" << std::endl;
      return;
    }
    BroadcastMessage(m_configuration.configuration());
  }

  CServerConfigurationStore& m_configuration;
  D* m_dispatcher = nullptr;  // not owned
  CConnectionFramers m_framers;
  platform::CSocketServer m_server;  // last: stopped before the framers go
};
