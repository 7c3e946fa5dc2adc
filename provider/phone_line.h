#pragma once

#include <memory>

#include "telephony/tapi_contract.h"

class LineConfiguration;
class TapiCall;

// What a phone transport (PacketServiceLayerBase) needs of its line: the
// notifications it raises and the line state it reads. TapiLine implements
// it; tests use a recording fake. Notifications may come from the transport's
// reader, observer and request threads; the line must outlive the transport.
class IPhoneLine {
 public:
  virtual ~IPhoneLine() = default;

  // Notifications.
  virtual void OnNewCall() = 0;
  virtual void OnNewCallState(DWORD state) = 0;
  virtual void OnNewCallInfo(DWORD infoStates) = 0;
  virtual void OnCallCompletion(DRV_REQUESTID requestID, LONG result) = 0;
  // The transport has (re)connected; the line answers by asking for the
  // phone's call state (PacketServiceLayerBase::RequestCallState).
  virtual void OnConnected() = 0;

  // Registry round trips of the line's configuration.
  virtual void LoadConfiguration() = 0;
  virtual void SaveConfiguration() = 0;
  virtual LineConfiguration& getConfiguration() = 0;

  virtual bool isCallPresent() const = 0;
  // The current call (never null while the line lives). A new call replaces
  // it (OnNewCall, or a dial request from TAPI); the reference returned keeps
  // the call alive while the caller works on it, even once it was replaced
  // and TAPI has closed it.
  virtual std::shared_ptr<TapiCall> getCall() const = 0;
  // Ends the current call locally: state IDLE, no event.
  virtual void CallCleanUp() = 0;
};
