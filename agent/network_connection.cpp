#include "agent/network_connection.h"

#include "agent/connection_failure.h"
#include "agent/provider_tapi_line.h"
#include "agent/user_message.h"
#include "common/trace_log.h"
#include "platform/net/socket_errors.h"
#include "service/security/machine_client_tls.h"

CNetworkConnection::CNetworkConnection(CProviderTapiLine* line)
    : CPacketServiceLayerBase(line), m_client(std::make_unique<platform::CSocketClient>()) {
  m_client->SetHandler(this);
}

CNetworkConnection::~CNetworkConnection() {
  if (!m_shutdown) ShutdownConnection();
  // Joins every receive thread, a reconnect loop included, while the rest
  // of this object still stands.
  m_client.reset();
}

void CNetworkConnection::ShutdownConnectionLayer() {
  FunctionTrace trace("CNetworkConnection::ShutdownConnectionLayer()");
  TraceStream(INFO) << "Closing connection" << std::endl;
  m_connected = false;
  m_client->Close();
}

LONG CNetworkConnection::Connect() {
  FunctionTrace trace("CNetworkConnection::Connect()");
  if (!PrepareTls() || !ConnectProvider()) {
    TraceStream(ERROR) << "Error: LINEERR_OPERATIONFAILED" << std::endl;
    return LINEERR_OPERATIONFAILED;
  }
  return 0;
}

bool CNetworkConnection::PrepareTls() {
  std::string problem;
  if (!UseMachineClientTls(*m_client, &problem)) {
    TraceStream(ERROR) << "TLS: " << problem << std::endl;
    return false;
  }
  return true;
}

bool CNetworkConnection::ConnectProvider() {
  FunctionTrace trace("CNetworkConnection::ConnectProvider()");
  m_connecting = true;
  TraceStream(INFO) << "Destination: " << m_serverAddress << ":" << m_serverPort << std::endl;
  // Connect closes a connection still open before it tries.
  const uint32_t connected = m_shutdown ? platform::kWsaENotSock : m_client->Connect(m_serverAddress, m_serverPort);
  if (connected != 0) {
    m_connecting = false;
    m_connected = false;
    const std::string tlsFailure = m_client->TlsFailure();
    if (!tlsFailure.empty()) TraceStream(ERROR) << "TLS: " << tlsFailure << std::endl;
    TraceStream(ERROR) << "Failed to start client connection" << std::endl;
    // A close of the line interrupts the attempt: that is no failure to tell.
    if (!m_shutdown) SetProblem(agent::DescribeConnectFailure(m_serverAddress, m_serverPort, connected, tlsFailure));
    return false;
  }
  m_heardFrom = false;
  m_connectedAt = std::chrono::steady_clock::now().time_since_epoch().count();
  ResetReceiveState();
  m_connecting = false;
  m_connected = true;
  // A line close that came while connecting must not leave this connection open.
  if (m_shutdown || m_client->StartReceiving() != 0) {
    m_connected = false;
    m_client->Close();
    TraceStream(ERROR) << "Failed to start client connection" << std::endl;
    return false;
  }
  TraceStream(INFO) << "Connection established!" << (m_client->IsProtected() ? " (TLS)" : " (not protected)")
                    << std::endl;
  // The problem stays until the service speaks: a service that accepts and
  // closes at once must not make it flicker, nor be told to the user again
  // on every attempt.
  return true;
}

void CNetworkConnection::Reconnect() {
  FunctionTrace trace("CNetworkConnection::Reconnect()");
  if (m_connecting.exchange(true)) {
    TraceStream(INFO) << "Already in connecting state" << std::endl;
    return;
  }
  m_connected = false;
  if (m_shutdown) {
    TraceStream(INFO) << "ShutdownFlag: set" << std::endl;
    return;
  }
  TraceStream(INFO) << "ShutdownFlag: not set" << std::endl;
  // Ends on its own success only: a new connection that drops at once runs
  // a loop of its own on its own thread.
  while (!m_shutdown) {
    if (tapiLine()->isCallPresent()) {
      TraceStream(INFO) << "Closing calls" << std::endl;
      tapiLine()->CloseAllCalls();
      TraceStream(INFO) << "Closing calls -> done" << std::endl;
    }
    if (ConnectProvider()) {
      tapiLine()->OnServiceReachable(true);
      return;
    }
    PauseUnlessShutdown(kReconnectPause);
  }
}

bool CNetworkConnection::SendRawMessage(const std::string& text) {
  TraceXmlMessageLines(text);
  if (!m_connected) {
    TraceStream(ERROR) << "Socket is not connected" << std::endl;
    return false;
  }
  const uint32_t error = m_client->Send(text);
  if (error != 0) TraceStream(ERROR) << "Send failed: " << platform::SocketErrorText(error) << std::endl;
  return error == 0;
}

void CNetworkConnection::OnThreadBegin(const platform::SocketAddress& local) {
  TraceStream(INFO) << "Client Running on: " << local.ToString() << std::endl;
}

void CNetworkConnection::OnThreadExit() { TraceStream(INFO) << "Network thread ended" << std::endl; }

void CNetworkConnection::OnDataReceived(const uint8_t* data, size_t length, const platform::SocketAddress&) {
  const std::string_view chunk(reinterpret_cast<const char*>(data), length);
  if (!m_heardFrom.exchange(true)) {
    // The first bytes tell whether the service is speaking.
    const std::string greeting = agent::ForeignGreeting(chunk);
    SetProblem(greeting.empty() ? std::string() : agent::DescribeForeignPeer(m_serverAddress, m_serverPort, greeting));
  }
  TraceStream(XML) << chunk.substr(0, chunk.find('\0')) << std::endl;
  if (!HandleMessage(chunk)) {
    SetProblem(agent::DescribeForeignPeer(m_serverAddress, m_serverPort, "more than the longest message without "
                                                                         "a message end"));
  }
}

void CNetworkConnection::OnConnectionDropped(uint32_t) {
  m_connected = false;
  if (m_shutdown) {
    TraceStream(INFO) << "Connection closed" << std::endl;
    return;
  }
  TraceStream(WARNING) << "Connection lost!" << std::endl;
  // Closed within moments of the connect, before a word: the service's
  // refusal (its allow-list or its limits), not a lost network.
  constexpr std::chrono::seconds kAtOnce{2};
  const auto since = std::chrono::steady_clock::now().time_since_epoch() -
                     std::chrono::steady_clock::duration(m_connectedAt.load());
  if (!m_heardFrom && since < kAtOnce) SetProblem(agent::DescribeClosedAtOnce(m_serverAddress, m_serverPort));
  tapiLine()->OnServiceReachable(false);
  Reconnect();
}

void CNetworkConnection::OnConnectionError(uint32_t socketError) {
  TraceStream(ERROR) << "Communication Error: " << platform::SocketErrorText(socketError) << std::endl;
}

std::string CNetworkConnection::ConnectionProblem() const {
  std::lock_guard lock(m_problemMutex);
  return m_problem;
}

void CNetworkConnection::SetProblem(const std::string& problem) {
  {
    std::lock_guard lock(m_problemMutex);
    if (problem == m_problem) return;
    m_problem = problem;
  }
  tapiLine()->OnConnectionProblemChanged();
  if (problem.empty()) return;
  TraceStream(ERROR) << "Connection problem: " << problem << std::endl;
  agent::ShowUserMessage("Kestavon", problem);
}
