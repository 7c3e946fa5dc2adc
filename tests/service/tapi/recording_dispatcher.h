#pragma once

#include <list>
#include <string>

#include "service/records/call_action_result_info.h"
#include "service/records/call_state_info.h"
#include "service/tapi/tapi_address.h"
#include "service/tapi/tapi_address_dispatcher.h"

// A dispatcher that keeps copies of everything an address reports, in
// order, so a test can look at what the clients would have been sent.
class RecordingDispatcher : public ITapiAddressDispatcher {
 public:
  void OnLineOpen(Address& address) override;
  void OnCallStateEvent(Address& address, CTapiCall& call) override;
  void OnCallActionResultEvent(Address& address, CCallActionResultInfo& result) override;

  int m_opens = 0;
  std::list<CCallStateInfo> m_states;
  std::list<CCallActionResultInfo> m_results;
};
