/*
 * Carries TAPI call requests to the service and the service's messages back to the line. A request
 * runs PerformCallAction on the caller's thread, which builds a CCallActionInfo. SendAndAwait then
 * records the awaited RequestID and CallID under m_waitMutex, sends, and sleeps on m_waitChanged.
 * The receive thread passes bytes through HandleMessage into the framer, whose callback
 * ParseMessage sends state records to HandleLineCallState and results to HandleActionResult.
 * HandleActionResult stores the Error and then holds the receive thread until the request calls
 * ReleaseResult, so the request's completion and events come before the next message.
 * ShutdownConnection sets m_shutdown under the same mutex and wakes every wait.
 */
#include "agent/packet_service_layer_base.h"

#include <ios>

#include "agent/provider_tapi_line.h"
#include "common/trace_log.h"
#include "platform/guid.h"
#include "service/records/call_action_info.h"
#include "service/records/call_action_result_info.h"
#include "service/records/call_state_info.h"
#include "service/records/enumerated_members.h"

namespace {

// The information items every changed call state reports, in this order.
constexpr DWORD kReportedInfoStates[] = {
    LINECALLINFOSTATE_CALLERID,      LINECALLINFOSTATE_CALLEDID, LINECALLINFOSTATE_REDIRECTINGID,
    LINECALLINFOSTATE_REDIRECTIONID, LINECALLINFOSTATE_ORIGIN,   LINECALLINFOSTATE_REASON,
};

}  // namespace

// The framer exists from construction, so HandleMessage has a framer to append to even before the
// first connect.
CPacketServiceLayerBase::CPacketServiceLayerBase(CProviderTapiLine* line) : _tapiLine(line) { ResetReceiveState(); }

CPacketServiceLayerBase::~CPacketServiceLayerBase() = default;

void CPacketServiceLayerBase::ResetReceiveState() {
  // Replacing the framer drops any partial message of the previous connection; the callback
  // captures this, which holds as long as this object owns the framer.
  m_framer = std::make_unique<CMessageFramer>(
      [this](const xmls::RecordText& message, std::string_view text) { ParseMessage(message, text); });
}

bool CPacketServiceLayerBase::PauseUnlessShutdown(std::chrono::milliseconds pause) {
  std::unique_lock lock(m_waitMutex);
  // wait_for with a predicate returns the predicate's last value, which is true only when shutdown
  // was set, so the result is false when shutdown ended the pause (at once if it was already set)
  // and true after the full pause.
  return !m_waitChanged.wait_for(lock, pause, [this] { return m_shutdown.load(); });
}

bool CPacketServiceLayerBase::MakeCall(CProviderTapiCall* call, DRV_REQUESTID requestID,
                                       const std::string& destination) {
  FunctionTrace trace("CPacketServiceLayerBase::MakeCall()");
  // A kind other than Standard makes PerformCallAction give the call a fresh CallID instead of
  // reading the one it has.
  return PerformCallAction(call, requestID, CCallAction::CALLACTION_MAKECALL, RequestKind::MakeCall, destination, {});
}

bool CPacketServiceLayerBase::Pickup(CProviderTapiCall* call, DRV_REQUESTID requestID,
                                     const std::string& destination, const std::string& groupID) {
  FunctionTrace trace("CPacketServiceLayerBase::Pickup()");
  return PerformCallAction(call, requestID, CCallAction::CALLACTION_PICKUP, RequestKind::Pickup, destination,
                           groupID);
}

bool CPacketServiceLayerBase::LineAnswer(CProviderTapiCall* call, DRV_REQUESTID requestID) {
  FunctionTrace trace("CPacketServiceLayerBase::LineAnswer()");
  return PerformStandardCallAction(call, requestID, CCallAction::CALLACTION_ANSWER);
}

bool CPacketServiceLayerBase::Drop(CProviderTapiCall* call, DRV_REQUESTID requestID) {
  FunctionTrace trace("CPacketServiceLayerBase::Drop()");
  return PerformStandardCallAction(call, requestID, CCallAction::CALLACTION_DROP);
}

bool CPacketServiceLayerBase::LineHold(CProviderTapiCall* call, DRV_REQUESTID requestID) {
  FunctionTrace trace("CPacketServiceLayerBase::LineHold()");
  return PerformStandardCallAction(call, requestID, CCallAction::CALLACTION_HOLD);
}

bool CPacketServiceLayerBase::LineUnhold(CProviderTapiCall* call, DRV_REQUESTID requestID) {
  FunctionTrace trace("CPacketServiceLayerBase::LineUnhold()");
  return PerformStandardCallAction(call, requestID, CCallAction::CALLACTION_UNHOLD);
}

bool CPacketServiceLayerBase::PerformStandardCallAction(CProviderTapiCall* call, DRV_REQUESTID requestID,
                                                        int callAction) {
  FunctionTrace trace("CPacketServiceLayerBase::PerformStandardCallAction()");
  // Standard actions carry no number or group; the CallID comes from the call's stored state.
  return PerformCallAction(call, requestID, callAction, RequestKind::Standard, {}, {});
}

bool CPacketServiceLayerBase::PerformCallAction(CProviderTapiCall* call, DRV_REQUESTID requestID, int callAction,
                                                RequestKind kind, const std::string& phoneNumber,
                                                const std::string& groupID) {
  // Refused without sending, and unlike the failures below the call is not abandoned.
  if (!m_connected) {
    TraceStream(ERROR) << "Aborting, device not connected" << std::endl;
    _tapiLine->OnCallCompletion(requestID, LINEERR_OPERATIONFAILED);
    return false;
  }
  CCallActionInfo action;
  action.CallAction.set(callAction);
  // Narrowed to int32 for the record; HandleActionResult casts it back to DRV_REQUESTID to
  // compare.
  action.RequestID.set(static_cast<std::int32_t>(requestID));
  if (kind == RequestKind::Standard) {
    CCallStateInfo state;
    // A copy taken under the line's lock, since the receive thread may be writing the call's
    // state.
    _tapiLine->ReadCallState(call, &state);
    action.CallID.set(state.CallID.get());
  } else {
    // A new GUID per call lets the result be matched by CallID as well, because another client's
    // request numbers can equal this one's.
    action.CallID.set(platform::NewGuidText());
    action.PhoneNumber.set(phoneNumber);
    action.GroupID.set(groupID);
    // Stored before sending, so a state report for this CallID that arrives before the result
    // finds this call instead of creating a second one.
    _tapiLine->SetCallIdentity(call, action.CallID.get(), phoneNumber);
  }

  const std::optional<LONG> result = SendAndAwait(action.toXML(), requestID, action.CallID.get());
  if (!result) {
    // Clearing m_waiting even after a timeout makes HandleActionResult drop a late result for this
    // request instead of storing it.
    ReleaseResult();
    TraceStream(ERROR) << "Timeout, TAPI-Server not responding: -> giving up" << std::endl;
    // Before the completion: TAPI closes the failed call once it has it.
    if (kind != RequestKind::Standard) _tapiLine->AbandonCall(call);
    _tapiLine->OnCallCompletion(requestID, LINEERR_OPERATIONFAILED);
    return false;
  }
  if (*result != 0) {
    ReleaseResult();
    TraceStream(ERROR) << "Error received from Server: 0x" << std::hex << static_cast<DWORD>(*result) << std::dec
                       << std::endl;
    if (kind != RequestKind::Standard) _tapiLine->AbandonCall(call);
    _tapiLine->OnCallCompletion(requestID, *result);
    return false;
  }
  switch (kind) {
    case RequestKind::MakeCall:
      TraceStream(INFO) << "CallActionResult Info received: New CallState: LINECALLSTATE_DIALING" << std::endl;
      // The receive thread is still held in HandleActionResult until ReleaseResult (up to
      // kResultHandOverTimeout), so no service state for the call can slip in between the
      // StateReceived check and the DIALING event.
      _tapiLine->OnCallCompletion(requestID, 0);
      // A state the service already reported for the call is newer than
      // the dialling this request stands for.
      if (!_tapiLine->StateReceived(call)) _tapiLine->SetCallState(call, LINECALLSTATE_DIALING, 0);
      ReleaseResult();
      // Asks the service to report every call again after the receive thread is released.
      RequestCallState();
      break;
    case RequestKind::Pickup:
      TraceStream(INFO) << "CallActionResult Info received: Pickup successful" << std::endl;
      _tapiLine->OnCallCompletion(requestID, 0);
      ReleaseResult();
      RequestCallState();
      break;
    case RequestKind::Standard:
      TraceStream(INFO) << "CallActionResult Info received: Success!" << std::endl;
      _tapiLine->OnCallCompletion(requestID, 0);
      ReleaseResult();
      break;
  }
  return true;
}

std::optional<LONG> CPacketServiceLayerBase::SendAndAwait(const std::string& text, DRV_REQUESTID requestID,
                                                          const std::string& callID) {
  {
    // Set before sending, so a result that arrives right after the send already finds m_waiting
    // and the IDs; the reset clears a result left from before.
    std::lock_guard lock(m_waitMutex);
    m_waiting = true;
    _actionRequestID = requestID;
    m_actionCallID = callID;
    _actionResult.reset();
  }
  // Its return value is not used; a message that could not be sent ends in the timeout below.
  SendRawMessage(text);
  std::unique_lock lock(m_waitMutex);
  // Shutdown also ends the wait; without a result that returns nullopt, handled as a timeout.
  m_waitChanged.wait_for(lock, kActionResultTimeout,
                         [this] { return _actionResult.has_value() || m_shutdown.load(); });
  // The stored result is copied out; the field keeps it, and the receive thread stays held until
  // ReleaseResult.
  return _actionResult;
}

void CPacketServiceLayerBase::ReleaseResult() {
  {
    std::lock_guard lock(m_waitMutex);
    m_waiting = false;
    _actionResult.reset();
  }
  // Wakes HandleActionResult's hand-over wait so the receive thread goes on.
  m_waitChanged.notify_all();
}

void CPacketServiceLayerBase::RequestCallState() {
  FunctionTrace trace("CPacketServiceLayerBase::RequestCallState()");
  CCallActionInfo action;
  action.CallAction.set(CCallAction::CALLACTION_UPDATECALLSTATEINFO);
  // Nobody waits for this one; a result for it is dropped by HandleActionResult unless it happens
  // to match an awaited request.
  action.RequestID.set(0);
  SendRawMessage(action.toXML());
}

void CPacketServiceLayerBase::ShutdownConnection() {
  FunctionTrace trace("CPacketServiceLayerBase::ShutdownConnection()");
  TraceStream(INFO) << "Setting shutdown-flag" << std::endl;
  {
    std::lock_guard lock(m_waitMutex);
    // Set under m_waitMutex so a waiter that has just checked the flag cannot miss the notify that
    // follows.
    m_shutdown = true;
  }
  m_waitChanged.notify_all();
  // The transport closes only after every wait has been woken.
  ShutdownConnectionLayer();
  TraceStream(INFO) << "Connection down" << std::endl;
}

// The framer calls ParseMessage on this thread for each complete message in the chunk.
bool CPacketServiceLayerBase::HandleMessage(std::string_view chunk) { return m_framer->Append(chunk); }

void CPacketServiceLayerBase::ParseMessage(const xmls::RecordText& message, std::string_view text) {
  TraceXmlMessageLines(text);
  const std::string_view className = message.className();
  TraceStream(DEBUG) << "ClassName: " << className << std::endl;
  // Other class names are ignored, and a record whose fromXML fails is dropped without a trace.
  if (className == "CCallStateInfo") {
    CCallStateInfo state;
    if (state.fromXML(message)) HandleLineCallState(state);
  } else if (className == "CCallActionResultInfo") {
    CCallActionResultInfo result;
    if (result.fromXML(message)) HandleActionResult(result);
  } else if (className == "CKeepAliveResponseInfo") {
    TraceStream(DEBUG) << "Keep Alive received" << std::endl;
  }
}

void CPacketServiceLayerBase::HandleActionResult(const CCallActionResultInfo& result) {
  std::unique_lock lock(m_waitMutex);
  // Drops a result when no request waits, when one was already taken, or when either ID differs: a
  // result with the same RequestID but another client's CallID is ignored.
  if (!m_waiting || _actionResult || static_cast<DRV_REQUESTID>(result.RequestID.get()) != _actionRequestID ||
      result.CallID.get() != m_actionCallID) {
    return;
  }
  _actionResult = result.Error.get();
  m_waitChanged.notify_all();
  // wait_for releases m_waitMutex while it sleeps, so the request can read the result; as this is
  // the receive thread, no further message is parsed until ReleaseResult, shutdown or the
  // hand-over timeout.
  m_waitChanged.wait_for(lock, kResultHandOverTimeout, [this] { return !m_waiting || m_shutdown.load(); });
}

void CPacketServiceLayerBase::HandleLineCallState(const CCallStateInfo& received) {
  FunctionTrace trace("CPacketServiceLayerBase::HandleLineCallState()");
  const std::string& callID = received.CallID.get();
  TraceStream(INFO) << "CallState-Info: " << received.LineCallState.getText() << std::endl;
  // The line remembers the CallIDs of removed and abandoned calls; reports for them are ignored,
  // so a call TAPI already closed is not created again.
  if (_tapiLine->checkCallClosed(received)) {
    TraceStream(INFO) << "Call already deallocated by the application, aborting: " << callID << std::endl;
    return;
  }
  // Checked before getTapiCall, which creates an entry for an unknown CallID, so a new call can
  // still be told apart.
  const bool existed = _tapiLine->CallExists(callID);
  const std::shared_ptr<CProviderTapiCall> call = _tapiLine->getTapiCall(callID);
  if (!existed) _tapiLine->OnNewCall(call.get());
  switch (_tapiLine->ApplyReceivedState(call.get(), received)) {
    case CProviderTapiLine::StateUpdate::Unchanged:
      TraceStream(INFO) << "CallState not changed" << std::endl;
      return;
    case CProviderTapiLine::StateUpdate::AcceptedIgnored:
      TraceStream(INFO) << "CallState-Info: LINECALLSTATE_ACCEPTED ignored" << std::endl;
      return;
    case CProviderTapiLine::StateUpdate::Changed:
      break;
  }
  TraceStream(INFO) << "CallState-Info: CallState changed" << std::endl;
  // Info events come before the state event, in kReportedInfoStates order; CONNECTEDID is added
  // only for a connected call.
  for (DWORD infoState : kReportedInfoStates) _tapiLine->OnNewCallInfo(call.get(), infoState);
  const DWORD state = static_cast<DWORD>(received.LineCallState.get());
  if (state == LINECALLSTATE_CONNECTED) _tapiLine->OnNewCallInfo(call.get(), LINECALLINFOSTATE_CONNECTEDID);
  _tapiLine->OnNewCallState(call.get(), state, static_cast<DWORD>(received.LineCallStateMode.get()));
}
