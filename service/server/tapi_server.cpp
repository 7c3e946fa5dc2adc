/*
 * Runs the service core. Construction traces a banner and loads the configuration. StartServer
 * makes this object the network layer's dispatcher, starts listening and then starts the TAPI
 * layer; StopServer stops them in the same order. Network requests are passed on to the TAPI
 * layer's queues, and TAPI events are broadcast to the network's clients.
 */
#include "service/server/tapi_server.h"

#include <memory>
#include <string>

#include "common/trace_log.h"

namespace {

constexpr std::size_t kBannerWidth = 79;

// "* <text>", padded with blanks and closed by "*" in the last column.
std::string BannerLine(const std::string& text) {
  std::string line = "* " + text;
  // resize pads short text with blanks and cuts long text, so every line is 79 columns: "* abc"
  // gets 73 blanks, then the closing "*".
  line.resize(kBannerWidth - 1, ' ');
  return line + "*";
}

void TraceBanner() {
  const std::string stars(kBannerWidth, '*');
  TraceStream(INFO) << stars << std::endl;
  TraceStream(INFO) << BannerLine("Kestavon Service Provider") << std::endl;
  TraceStream(INFO) << BannerLine("Brackwen") << std::endl;
  // A separator line: "*", 77 dashes and "*", which is 79 columns.
  TraceStream(INFO) << "*" << std::string(kBannerWidth - 2, '-') << "*" << std::endl;
  TraceStream(INFO) << stars << std::endl;
}

}  // namespace

// Members are built in declaration order, so m_configuration exists before either layer gets a
// reference to it; its values are loaded only after both layers are built.
CTapiServer::CTapiServer() : m_networkLayer(m_configuration), m_tapiLayer(this, m_configuration) {
  TraceBanner();
  TraceStream(INFO) << "Starting Brackwen" << std::endl;
  m_configuration.LoadConfiguration();
}

CTapiServer::~CTapiServer() { StopServer(); }

bool CTapiServer::StartServer() {
  FunctionTrace trace("CTapiServer::StartServer()");
  // The dispatcher is set before listening starts, so records from the first connection already
  // have somewhere to go.
  m_networkLayer.setDispatcher(this);
  m_networkLayer.StartServer();
  // The flag is set before the TAPI start, so StopServer shuts the TAPI layer down even after a
  // failed start, and only once when the destructor calls it again.
  m_tapiStarted = true;
  return m_tapiLayer.StartServer();
}

bool CTapiServer::StopServer() {
  FunctionTrace trace("CTapiServer::StopServer()");
  m_networkLayer.StopServer();
  if (m_tapiStarted) {
    m_tapiStarted = false;
    m_tapiLayer.Shutdown();
  }
  return true;
}

void CTapiServer::OnActionRequest(CCallActionInfo* action) { m_tapiLayer.AddCallAction(action); }

void CTapiServer::OnClientRequest(CClientRequestInfo* request) { m_tapiLayer.AddClientRequest(request); }

void CTapiServer::OnNewClientConnected() {
  auto request = std::make_unique<CClientRequestInfo>();
  request->ClientRequest.set(CClientRequest::REQUEST_REFRESHCALLSTATE);
  // The record is released to the TAPI layer's queue, the same path a client's own request takes
  // through OnClientRequest.
  m_tapiLayer.AddClientRequest(request.release());
}

// User state records are deleted unread.
void CTapiServer::OnUserStateInfo(CUserStateInfo* state) { delete state; }

void CTapiServer::OnLineOpen(Address&) { FunctionTrace trace("CTapiServer::OnLineOpen()"); }

void CTapiServer::OnCallStateEvent(Address& address, CTapiCall& call) {
  call.stateInfo.AddressID.set(static_cast<int>(address.getAddressID()));
  call.stateInfo.AddressName.set(address.getName());
  // Address fields are filled in either way, but a call without a telephony handle (0) is not
  // broadcast.
  if (call.hCall != 0) m_networkLayer.BroadcastMessage(call.stateInfo);
}

void CTapiServer::OnCallActionResultEvent(Address&, CCallActionResultInfo& result) {
  m_networkLayer.BroadcastMessage(result);
}

void CTapiServer::OnBroadcastMessage(xmls::Serializable& message) { m_networkLayer.BroadcastMessage(message); }
