/*
 * Runs the console's connection to the service. Connect closes any open socket, joins the previous
 * attempt and starts RunConnectAttempt on a new thread; that thread sets up TLS, connects, resets
 * the restart report, tells the listener, makes a fresh framer and starts receiving. Bytes from
 * the receive thread pass through the framer to HandleMessage, which dispatches on the record's
 * class name. Configurations are checked against the restart report, replace the locked copy and
 * reach the listener with that verdict. Every listener call is made under m_listenerMutex, so once
 * Shutdown has nulled the listener no further call reaches it.
 */
#include "console/client/tapi_server_client.h"

#include "common/trace_log.h"
#include "console/client/tapi_server_client_interface.h"
#include "platform/error_text.h"
#include "platform/net/socket_errors.h"
#include "platform/win_errors.h"
#include "service/records/call_action_result_info.h"
#include "service/records/call_state_info.h"
#include "service/records/client_request_info.h"
#include "service/security/machine_client_tls.h"

template <typename T>
CTapiServerClientImpl<T>::CTapiServerClientImpl(T* listener)
    : m_listener(listener) {
  // Data, drops and connection errors from the socket come back to this object through its
  // ISocketClientHandler methods.
  m_socket.SetHandler(this);
  // Received bytes always have a framer to go to, a connection or not.
  ResetFramer();
}

template <typename T>
CTapiServerClientImpl<T>::~CTapiServerClientImpl() {
  // Shutdown joins the connect thread; destroying a std::thread that is still joinable would call
  // std::terminate.
  Shutdown();
}

template <typename T>
void CTapiServerClientImpl<T>::SetServer(const std::string& address, const std::string& port) {
  m_serverAddress = address;
  m_serverPort = port;
}

template <typename T>
void CTapiServerClientImpl<T>::Connect() {
  FunctionTrace trace("CTapiServerClientImpl<T>::Connect()");
  if (m_shutdown) {
    return;
  }
  // Set before the thread starts, so IsConnecting is already true when Connect returns.
  m_connecting = true;
  // Closing an open connection here ends it with "not a socket", which OnConnectionDropped does
  // not report as a loss. Closing also ends an attempt still running, so the join below does not
  // wait for it.
  m_socket.Close();
  JoinConnectThread();
  // Address and port go to the thread by value, so a later SetServer does not change the target of
  // the attempt already running.
  m_connectThread = std::thread(&CTapiServerClientImpl::RunConnectAttempt, this, m_serverAddress, m_serverPort);
}

template <typename T>
void CTapiServerClientImpl<T>::RunConnectAttempt(std::string address, std::string port) {
  // False until a connection comes up, so a failed attempt never reads as TLS.
  m_protected = false;
  std::string problem;
  // When the machine's TLS setup fails, no plain connection is tried; the listener gets
  // kWsaEConnAborted with "TLS: " and the reason.
  if (!UseMachineClientTls(m_socket, &problem)) {
    TraceStream(ERROR) << "CTapiServerClientImpl<T>::RunConnectAttempt(): TLS: " << problem << std::endl;
    m_connected = false;
    ReportConnectionFailure(platform::kWsaEConnAborted, "TLS: " + problem);
    m_connecting = false;
    return;
  }
  // A failure is reported through OnConnectionError before Connect returns.
  if (m_socket.Connect(address, port) != 0) {
    // This detail is only traced; the listener has already heard of the failure through
    // OnConnectionError.
    const std::string tlsFailure = m_socket.TlsFailure();
    if (!tlsFailure.empty()) {
      TraceStream(ERROR) << "CTapiServerClientImpl<T>::RunConnectAttempt(): TLS: " << tlsFailure << std::endl;
    }
    m_connecting = false;
    m_connected = false;
    return;
  }
  {
    // Echoes and answers awaited on a lost connection never come on a new one, so they are
    // forgotten before this connection is reported.
    std::lock_guard guard(m_restartReportMutex);
    m_restartReport.Reset();
  }
  m_protected = m_socket.IsProtected();
  m_connected = true;
  m_connecting = false;
  {
    std::lock_guard guard(m_listenerMutex);
    if (m_listener != nullptr) {
      m_listener->OnConnected();
    }
  }
  // A fresh framer per connection: the unfinished tail of a lost one must
  // not be glued to the first message of the next.
  ResetFramer();
  // Receiving starts only after the framer has been replaced, so no byte of this connection
  // reaches the old framer.
  m_socket.StartReceiving();
}

template <typename T>
void CTapiServerClientImpl<T>::ResetFramer() {
  m_framer = std::make_unique<CMessageFramer>(
      [this](const xmls::RecordText& message, std::string_view text) { HandleMessage(message, text); });
}

template <typename T>
void CTapiServerClientImpl<T>::JoinConnectThread() {
  // Not joinable when no thread was started or it was already joined, so the join happens at most
  // once per thread.
  if (m_connectThread.joinable()) {
    m_connectThread.join();
  }
}

template <typename T>
void CTapiServerClientImpl<T>::Shutdown() {
  TraceStream(DEBUG) << "CTapiServerClientImpl<T>::Shutdown(): Closing Network connection" << std::endl;
  // m_shutdown is set before the socket closes, so the drop or error that the close causes is not
  // passed on to the listener.
  m_connected = false;
  m_shutdown = true;
  {
    std::lock_guard guard(m_listenerMutex);
    // Taking the lock waits for any listener call in progress; after this, none can start.
    m_listener = nullptr;
  }
  // Close comes before the join so an attempt in progress ends instead of holding Shutdown.
  m_socket.Close();
  JoinConnectThread();
}

template <typename T>
bool CTapiServerClientImpl<T>::SendRawMessage(const std::string& text) {
  if (!m_socket.IsConnected()) {
    return false;
  }
  // A Send result of 0 counts as success.
  return m_socket.Send(text) == 0;
}

template <typename T>
void CTapiServerClientImpl<T>::SendClientRequest(int request) {
  CClientRequestInfo info;
  info.ClientRequest.set(request);
  SendRawMessage(info.toXML());
}

// Each send is noted before it goes out: the answer may come before the
// send returns.
template <typename T>
void CTapiServerClientImpl<T>::RequestServerConfig() {
  {
    // Noted before the restart request's flag is consumed. For example, RequestTapiRestart
    // followed by RequestServerConfig marks this request's answer as the one that reports the
    // restart.
    std::lock_guard guard(m_restartReportMutex);
    m_restartReport.OnConfigurationRequested();
  }
  SendClientRequest(CClientRequest::REQUEST_SERVERCONFIG);
}

template <typename T>
void CTapiServerClientImpl<T>::RequestTapiRestart() {
  {
    std::lock_guard guard(m_restartReportMutex);
    m_restartReport.OnRestartRequested();
  }
  SendClientRequest(CClientRequest::REQUEST_TAPIRESTART);
}

template <typename T>
typename CTapiServerClientImpl<T>::ConfigurationSend CTapiServerClientImpl<T>::SendConfiguration() {
  std::string text;
  {
    auto lock = LockConfiguration();
    text = m_configuration.toXML();
  }
  // A text that is too large is not noted as sent, since no echo can come for it.
  if (!CServerConfiguration::FitsOneMessage(text.size())) {
    TraceStream(ERROR) << "CTapiServerClientImpl<T>::SendConfiguration(): " << text.size()
                       << " bytes, more than a message may have; not sent" << std::endl;
    return {ConfigurationSend::TooLarge, text.size()};
  }
  {
    std::lock_guard guard(m_restartReportMutex);
    // The exact text is noted; after trimming, its echo is matched by hash and size.
    m_restartReport.OnConfigurationSent(text);
  }
  return {SendRawMessage(text) ? ConfigurationSend::Sent : ConfigurationSend::NotConnected, text.size()};
}

template <typename T>
std::string CTapiServerClientImpl<T>::GetAddress(const platform::SocketAddress& address) {
  // With host "srv" and port 2000 this gives "srv : 2000".
  return address.host + " : " + std::to_string(address.port);
}

template <typename T>
void CTapiServerClientImpl<T>::OnThreadBegin(const platform::SocketAddress& local) {
  TraceStream(DEBUG) << "CTapiServerClientImpl<T>::OnThreadBegin(): Client Running on: " << GetAddress(local)
                     << std::endl;
}

template <typename T>
void CTapiServerClientImpl<T>::OnThreadExit() {
  TraceStream(DEBUG) << "CTapiServerClientImpl<T>::OnThreadExit()" << std::endl;
}

template <typename T>
void CTapiServerClientImpl<T>::OnDataReceived(const uint8_t* data, size_t length, const platform::SocketAddress&) {
  TraceStream(DEBUG) << "CTapiServerClientImpl<T>::HandleMessage(): size: " << length << std::endl;
  // The framer may keep a partial message until more bytes arrive; a single call can complete
  // several messages.
  m_framer->Append(reinterpret_cast<const char*>(data), length);
}

template <typename T>
void CTapiServerClientImpl<T>::OnConnectionDropped(uint32_t socketError) {
  // Cleared on every drop, whether or not the drop is reported.
  m_connected = false;
  // Only this side closes with "not a socket": Shutdown, or Connect
  // replacing an open connection. Neither is a loss to report.
  if (m_shutdown || socketError == platform::kWsaENotSock) {
    TraceStream(DEBUG) << "CTapiServerClientImpl<T>::OnConnectionDropped(): Connection closed" << std::endl;
    return;
  }
  TraceStream(WARNING) << "CTapiServerClientImpl<T>::OnConnectionDropped(): Connection lost!" << std::endl;
  std::lock_guard guard(m_listenerMutex);
  if (m_listener != nullptr) {
    m_listener->OnConnectionFailed(-1, "Connection closed ");
  }
}

template <typename T>
void CTapiServerClientImpl<T>::OnConnectionError(uint32_t socketError) {
  // The system's text for the socket error, passed to the listener and written to the trace.
  std::string text = platform::ErrorMessageText(socketError);
  ReportConnectionFailure(socketError, text);
  m_connecting = false;
  TraceStream(ERROR) << "CTapiServerClientImpl<T>::OnConnectionError(): Communication Error: " << text << std::endl;
}

template <typename T>
void CTapiServerClientImpl<T>::ReportConnectionFailure(uint32_t socketError, const std::string& text) {
  if (m_shutdown) {
    return;
  }
  std::lock_guard guard(m_listenerMutex);
  if (m_listener != nullptr) {
    m_listener->OnConnectionFailed(static_cast<int32_t>(socketError), text);
  }
}

template <typename T>
void CTapiServerClientImpl<T>::HandleMessage(const xmls::RecordText& message, std::string_view text) {
  const std::string_view className = message.className();
  TraceStream(DEBUG) << "CTapiServerClientImpl::ParseMessage(): ClassName: " << className << std::endl;
  // Messages are dispatched on the record's class name; names not listed here are ignored.
  if (className == "CCallStateInfo") {
    CCallStateInfo info;
    // A call state that fails to parse is dropped without being reported.
    if (!info.fromXML(message)) {
      return;
    }
    // The code follows from the state's name, which is what travels.
    info.LineCallState.set(info.LineCallState.get());
    std::lock_guard guard(m_listenerMutex);
    if (m_listener != nullptr) {
      m_listener->OnCallStateInfo(info);
    }
  } else if (className == "CCallActionResultInfo") {
    CCallActionResultInfo result;
    // Parsed but not passed on to the listener.
    result.fromXML(message);
  } else if (className == "CServerConfiguration") {
    TraceStream(DEBUG) << "CTapiServerClientImpl::ParseMessage(): Serverconfig erhalten" << std::endl;
    bool restartCarriedOut = false;
    {
      std::lock_guard guard(m_restartReportMutex);
      // The report is consulted before the text is parsed, so a refused configuration still uses
      // up its echo or answer.
      restartCarriedOut = m_restartReport.OnConfigurationReceived(text);
    }
    {
      auto lock = LockConfiguration();
      // Replace: the list holds exactly the received lines. A text beyond
      // the configuration's bounds leaves the copy as it was.
      if (!m_configuration.fromXML(message, xmls::Serializable::CollectionReading::Replace)) {
        TraceStream(ERROR) << "CTapiServerClientImpl::ParseMessage(): configuration refused" << std::endl;
        return;
      }
      TraceStream(DEBUG) << "CTapiServerClientImpl::ParseMessage(): Serverconfig erhalten: Anzahl Leitungen: "
                         << m_configuration.TAPIAddresses.size() << std::endl;
    }
    // The configuration lock has already been released, so this thread never holds both locks at
    // once.
    std::lock_guard guard(m_listenerMutex);
    if (m_listener != nullptr) {
      m_listener->OnServerConfiguration(m_configuration, restartCarriedOut);
    }
  } else if (className == "CKeepAliveResponseInfo") {
    // Keep-alive replies are only traced.
    TraceStream(DEBUG) << "CTapiServerClientImpl::ParseMessage(): Keep Alive erhalten" << std::endl;
  }
}

// Member definitions live in this file, so other files can use only this instantiation.
template class CTapiServerClientImpl<ITapiServerClientInterface>;
