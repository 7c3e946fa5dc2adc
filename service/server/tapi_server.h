#pragma once

#include "service/network/network_layer.h"
#include "service/network/network_message_dispatcher.h"
#include "service/records/server_configuration_store.h"
#include "service/tapi/tapi_layer.h"
#include "service/tapi/tapi_message_dispatcher.h"

// The service core: joins the network layer and the TAPI layer. Clients'
// records are queued on the TAPI layer; what the TAPI layer reports is
// broadcast to every client. One object per service process, owning the
// process's one configuration.
//
// StartServer, StopServer and the destructor are called by the host's
// thread. The INetworkMessageDispatcher operations come from the network
// threads and only queue; the ITapiMessageDispatcher ones come from the TAPI
// event thread and only broadcast. Not copyable.
class CTapiServer : public INetworkMessageDispatcher, public ITapiMessageDispatcher {
 public:
  using NetworkLayer = CNetworkLayerImpl<INetworkMessageDispatcher>;
  using TapiLayer = CTapiLayerImpl<ITapiMessageDispatcher>;

  // Traces the banner and "Starting Brackwen" and loads the configuration
  // file (a first start writes the defaults).
  CTapiServer();
  // Stops what still runs.
  ~CTapiServer() override;
  CTapiServer(const CTapiServer&) = delete;
  CTapiServer& operator=(const CTapiServer&) = delete;

  // Starts listening, then the TAPI layer (start delay, lines, event
  // thread). A port that cannot be bound is only traced ("Failed to start
  // server"): the telephony side runs without clients. Returns the TAPI
  // layer's result.
  bool StartServer();

  // Disconnects every client and stops listening, then shuts the TAPI layer
  // down. Always true.
  bool StopServer();

  // For the console: the lines, the queues and the restart.
  TapiLayer& GetTapiLayer() { return m_tapiLayer; }
  // The service's configuration, for the console's show, set, load and save.
  CServerConfigurationStore& GetConfiguration() { return m_configuration; }
  // For diagnostics and tests: the listening side.
  NetworkLayer& GetNetworkLayer() { return m_networkLayer; }
  // Empty, or why the lines are open to the network without protection.
  std::string SecurityWarning() const { return m_networkLayer.SecurityWarning(); }

  // INetworkMessageDispatcher
  void OnActionRequest(CCallActionInfo* action) override;
  void OnClientRequest(CClientRequestInfo* request) override;
  // Every client gets the state of every call shortly after any connects.
  void OnNewClientConnected() override;
  void OnUserStateInfo(CUserStateInfo* state) override;

  // ITapiMessageDispatcher
  void OnLineOpen(Address& address) override;
  // Broadcast only once the call has a telephony handle.
  void OnCallStateEvent(Address& address, CTapiCall& call) override;
  void OnCallActionResultEvent(Address& address, CCallActionResultInfo& result) override;
  void OnBroadcastMessage(xmls::Serializable& message) override;

 private:
  CServerConfigurationStore m_configuration;  // first: both layers use it
  NetworkLayer m_networkLayer;
  TapiLayer m_tapiLayer;
  bool m_tapiStarted = false;  // StartServer ran the TAPI layer and StopServer has not shut it down
};
