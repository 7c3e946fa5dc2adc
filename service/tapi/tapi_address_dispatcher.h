#pragma once

#include "service/records/call_action_result_info.h"
#include "service/tapi/tapi_call.h"

template <class T>
class CTapiAddressImpl;

// What a line's address reports upward (the TAPI layer forwards it to all
// clients). Called on the thread that runs the address's operation, with the
// address's call list locked for OnCallStateEvent; an implementation must not
// call back into the address from there except for reading.
class ITapiAddressDispatcher {
 public:
  using Address = CTapiAddressImpl<ITapiAddressDispatcher>;

  virtual ~ITapiAddressDispatcher() = default;

  // The line was opened.
  virtual void OnLineOpen(Address& address) = 0;
  // The call's state information changed.
  virtual void OnCallStateEvent(Address& address, CTapiCall& call) = 0;
  // A call action a client asked for completed or failed.
  virtual void OnCallActionResultEvent(Address& address, CCallActionResultInfo& result) = 0;
};
