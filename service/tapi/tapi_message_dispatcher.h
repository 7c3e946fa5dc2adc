#pragma once

#include "common/xml/serializable.h"
#include "service/records/call_action_result_info.h"
#include "service/tapi/tapi_address_dispatcher.h"
#include "service/tapi/tapi_call.h"

// What the TAPI layer reports to the service core, which sends it on to the
// clients. Called on the layer's event thread (OnBroadcastMessage also on
// the thread that asked for the configuration); the same restrictions as
// for ITapiAddressDispatcher apply.
class ITapiMessageDispatcher {
 public:
  using Address = ITapiAddressDispatcher::Address;

  virtual ~ITapiMessageDispatcher() = default;

  virtual void OnLineOpen(Address& address) = 0;
  // Only calls that translation did not mark as ignored are reported.
  virtual void OnCallStateEvent(Address& address, CTapiCall& call) = 0;
  virtual void OnCallActionResultEvent(Address& address, CCallActionResultInfo& result) = 0;
  // Any record, to be sent to all clients.
  virtual void OnBroadcastMessage(xmls::Serializable& message) = 0;
};
