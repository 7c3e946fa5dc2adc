#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>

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
#include "service/security/client_role.h"
#include "service/security/security_settings.h"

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
// Who may connect comes from the host's security settings
// (CSecuritySettings), read at every start: clients outside the allowed
// networks are closed at once; so are clients past the bounds on
// connections in all and per address (a client that has not sent a
// complete message within FirstMessageSeconds gives its place to a
// newcomer). With TLS on, only clients showing a certificate of the site's
// authority that its revocation list does not name get in, and those whose
// certificate makes them agents cannot change the service
// (IsAdministrativeMessage). With TLS off every client may do everything,
// as the protocol always allowed. Refusals are traced once per burst.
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
  static constexpr std::size_t kMaxQueuedBytesPerClient = 4 * kMaxMessageBytes;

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
  // resolve, the port is taken, the server already runs, or the security
  // settings cannot be used (an allow-list entry that is no network, TLS
  // files that do not load): the service then rather takes no client than
  // one it was told to keep out.
  bool StartServer() {
    FunctionTrace trace("CNetworkLayerImpl<T>::StartServer()");
    m_startFailure.clear();
    if (m_server.IsListening()) return Failed("already listening");
    m_server.SetHandler(this);
    platform::CSocketServer::Options options = ServerOptions();
    std::string problem;
    if (!ApplySecurity(CSecuritySettings::Read(), &options, &problem)) return Failed(problem);
    m_tlsEnabled = options.tls != nullptr;
    m_server.SetOptions(std::move(options));
    const std::string address = m_configuration.getSocketBindingAddress();
    const std::string port = m_configuration.getSocketBindingPort();
    const uint32_t error = m_server.Listen(address, port);
    if (error != 0) {
      std::ostringstream reason;
      reason << "cannot listen on " << address << ":" << port << ": " << platform::SocketErrorText(error);
      Failed(reason.str());
      TraceStream(ERROR) << "Communication Error: 0x" << std::hex << error << std::dec << " "
                         << platform::SocketErrorText(error) << std::endl;
      return false;
    }
    TraceStream(INFO) << "Server started" << std::endl;
    WarnWhenExposed();
    return true;
  }

  // Why the last StartServer did not listen ("cannot listen on
  // 0.0.0.0:2000: Address already in use", "TLS: cannot use the key ...");
  // empty after a successful start.
  std::string StartFailure() const { return m_startFailure; }

  // Reads the TLS files and the revocation list again (the service's answer
  // to SIGHUP): clients that connect from now on are checked against them,
  // and connected clients whose certificate has been withdrawn since are
  // cut off. Keeps the files in use, traced, when the new ones cannot be
  // used; nothing to do without TLS. Owner's thread.
  bool ReloadSecurity() {
    FunctionTrace trace("CNetworkLayerImpl<T>::ReloadSecurity()");
    if (!m_server.IsListening() || !m_tlsEnabled) return false;
    const CSecuritySettings settings = CSecuritySettings::Read();
    std::string problem;
    auto tls = platform::CTlsCredentials::Load(platform::CTlsCredentials::Side::kServer, settings.ServerFiles(),
                                               &problem, settings.RevocationList());
    if (!tls) {
      TraceStream(ERROR) << "TLS not reloaded, the files in use stay: " << problem << std::endl;
      return false;
    }
    if (!m_server.ReplaceTlsCredentials(std::move(tls))) return false;
    TraceStream(INFO) << "TLS reloaded" << RevocationNote(settings) << std::endl;
    return true;
  }

  // Empty, or the warning of the last start that the lines are open to the
  // network without protection (for the host's status line).
  std::string SecurityWarning() const { return m_securityWarning; }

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
    const CClientRole role = TakeRole(connection);
    m_framers.Add(connection, [this, connection, peer, role, proven = false](const xmls::RecordText& message,
                                                                              std::string_view text) mutable {
      // A complete message shows a client of ours: its place is kept.
      if (!proven) proven = m_server.MarkProven(connection);
      ParseMessage(connection, peer, role, message, text);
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

  void OnConnectionRefused(const platform::SocketAddress& peer, const std::string& reason) override {
    TraceStream(WARNING) << "Client refused: " << peer.ToString() << " (" << reason << ")" << std::endl;
  }

  void OnRefusalBurstEnded(const std::string& reason, std::size_t unreported) override {
    TraceStream(WARNING) << "Clients refused: " << unreported << " more (" << reason << ")" << std::endl;
  }

  void OnPeerVerified(platform::ConnectionId connection, const platform::PeerCertificate& certificate) override {
    const CClientRole role = RoleFromCertificate(certificate);
    TraceStream(INFO) << "Client certificate: " << certificate.commonName << " (" << RoleName(role) << ")"
                      << std::endl;
    std::lock_guard lock(m_rolesMutex);
    m_roles[connection] = role;
  }

 private:
  static platform::CSocketServer::Options ServerOptions() {
    platform::CSocketServer::Options options;
    options.threads = kServerThreads;
    options.maxQueuedBytesPerConnection = kMaxQueuedBytesPerClient;
    return options;
  }

  // Traces why the start failed and keeps it for StartFailure; false.
  bool Failed(const std::string& reason) {
    m_startFailure = reason;
    TraceStream(ERROR) << "Failed to start server: " << reason << std::endl;
    return false;
  }

  // Reads the bounds, the allow-list and, when TLS is on, the server's
  // credentials into `options`; false (traced, the reason in `*problem`)
  // when the allow-list or the credentials cannot be used.
  static bool ApplySecurity(const CSecuritySettings& settings, platform::CSocketServer::Options* options,
                            std::string* problem) {
    options->maxConnections = settings.MaxClients;
    options->maxConnectionsPerAddress = settings.MaxClientsPerAddress;
    options->firstMessageSeconds = settings.FirstMessageSeconds;
    std::string entry;
    if (!options->allowList.Parse(settings.AllowedClients, &entry)) {
      *problem = "AllowedClients: not a network: " + entry;
      TraceStream(ERROR) << *problem << std::endl;
      return false;
    }
    if (!options->allowList.Empty()) TraceStream(INFO) << "Allowed clients: " << settings.AllowedClients << std::endl;
    if (!settings.UsesTls()) return true;
    std::string reason;
    options->tls = platform::CTlsCredentials::Load(platform::CTlsCredentials::Side::kServer, settings.ServerFiles(),
                                                   &reason, settings.RevocationList());
    if (!options->tls) {
      *problem = "TLS: " + reason;
      TraceStream(ERROR) << *problem << std::endl;
      return false;
    }
    TraceStream(INFO) << "TLS on: clients need a certificate of " << settings.CaFile << RevocationNote(settings)
                      << std::endl;
    return true;
  }

  // ", certificates withdrawn in <file>" when a revocation list is used.
  static std::string RevocationNote(const CSecuritySettings& settings) {
    const std::string list = settings.RevocationList();
    return list.empty() ? std::string() : ", certificates withdrawn in " + list;
  }

  // Plain TCP on an address other hosts can reach is worth saying at every
  // start.
  void WarnWhenExposed() {
    m_securityWarning.clear();
    if (m_tlsEnabled) return;
    platform::CAddressAllowList loopback;
    loopback.Parse("127.0.0.0/8 ::1");
    const platform::SocketAddress local = m_server.LocalAddress();
    if (loopback.Allows(local.host)) return;
    m_securityWarning = "Listening on " + local.ToString() +
                        " without TLS: whoever reaches this port can use the lines and change the configuration";
    TraceStream(WARNING) << m_securityWarning << std::endl;
  }

  // The role of a connection now being added: from its certificate with
  // TLS, everything without (as the protocol always allowed).
  CClientRole TakeRole(platform::ConnectionId connection) {
    std::lock_guard lock(m_rolesMutex);
    auto found = m_roles.find(connection);
    if (found == m_roles.end()) return m_tlsEnabled ? CClientRole::Agent : CClientRole::Administrator;
    const CClientRole role = found->second;
    m_roles.erase(found);
    return role;
  }

  // False (traced) when `role` may not send this message; it is then
  // dropped and nothing changes.
  static bool Permitted(CClientRole role, const platform::SocketAddress& peer, const std::string& className,
                        int clientRequest) {
    if (role == CClientRole::Administrator || !IsAdministrativeMessage(className, clientRequest)) return true;
    TraceStream(WARNING) << "Refused " << className << " from agent " << peer.ToString() << std::endl;
    return false;
  }

  // One complete message of a client (already traced with its class name).
  // A record that does not read is dropped; the connection stays open.
  void ParseMessage(platform::ConnectionId connection, const platform::SocketAddress& peer, CClientRole role,
                    const xmls::RecordText& message, std::string_view text) {
    const std::string className(message.className());
    if (className == "CCallActionInfo") {
      if (auto* action = Read<CCallActionInfo>(message)) {
        TraceStream(INFO) << "CallAction: " << action->CallAction.get() << std::endl;
        action->ClientConnection = connection;
        Hand(action, &D::OnActionRequest);
      }
    } else if (className == "CUserStateInfo") {
      if (auto* state = Read<CUserStateInfo>(message)) {
        TraceStream(INFO) << "UserStateInfo: From " << state->DisplayName.get() << std::endl;
        Hand(state, &D::OnUserStateInfo);
      }
    } else if (className == "CClientRequestInfo") {
      if (auto* request = Read<CClientRequestInfo>(message)) {
        TraceStream(INFO) << "ClientRequestInfo: " << request->ClientRequest.get() << std::endl;
        request->ClientConnection = connection;
        if (!Permitted(role, peer, className, request->ClientRequest.get())) {
          delete request;
          return;
        }
        Hand(request, &D::OnClientRequest);
      }
    } else if (className == "CKeepAliveRequestInfo") {
      TraceStream(INFO) << "Sending KeepAlive response" << std::endl;
      BroadcastMessage(CKeepAliveResponseInfo());
    } else if (className == "CServerConfiguration") {
      if (Permitted(role, peer, className, 0)) ReplaceConfiguration(peer, std::string(text));
    }
  }

  // A fresh record read from `message`, or nullptr (traced) when it does not read.
  template <class Record>
  static Record* Read(const xmls::RecordText& message) {
    auto* record = new Record;
    if (record->fromXML(message)) return record;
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
  bool m_tlsEnabled = false;       // of the current listening period; set while stopped
  std::string m_securityWarning;   // set by StartServer
  std::string m_startFailure;      // set by StartServer
  std::mutex m_rolesMutex;         // guards m_roles
  std::unordered_map<platform::ConnectionId, CClientRole> m_roles;  // verified, not yet added
  platform::CSocketServer m_server;  // last: stopped before the framers go
};
