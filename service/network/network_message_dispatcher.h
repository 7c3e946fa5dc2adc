#pragma once

#include "service/records/call_action_info.h"
#include "service/records/client_request_info.h"
#include "service/records/user_state_info.h"

// What the network layer hands on from its clients (the service core).
// Called on the network threads, concurrently for different clients, so an
// implementation only queues; it takes ownership of every record passed.
class INetworkMessageDispatcher {
 public:
  virtual ~INetworkMessageDispatcher() = default;

  virtual void OnActionRequest(CCallActionInfo* action) = 0;
  virtual void OnClientRequest(CClientRequestInfo* request) = 0;
  // A client has connected; comes before any of its data is read.
  virtual void OnNewClientConnected() = 0;
  virtual void OnUserStateInfo(CUserStateInfo* state) = 0;
};
