/*
 * Keeps the calls of one TAPI line and turns their changes into TAPI events through the line's
 * event and completion callbacks. LineOpen creates the CNetworkConnection and connects, LineClose
 * shuts it down, and the destructor frees it. Calls live in m_calls as shared pointers, found by
 * TAPI handle for requests from TAPI or by CallID for the service's reports. m_lock guards the
 * list, each call's state and handle, and the remembered closed CallIDs; SetCallState, SetCallInfo
 * and signalTapiNewCall send their events after releasing it. Removed and abandoned calls leave
 * their CallID behind so that later service reports for them are ignored.
 */
#include "agent/provider_tapi_line.h"

#include <algorithm>
#include <ios>
#include <string_view>

#include "agent/network_connection.h"
#include "common/trace_log.h"

namespace {

// The characters a dialled number keeps on its way to the service.
constexpr std::string_view kDialableCharacters = "+*#0123456789";

// Keeps only the characters of kDialableCharacters, in order: "+1 (555) 0100" becomes "+15550100";
// a destination with none of them gives an empty number.
std::string DialableNumber(const std::string& destination) {
  std::string number;
  std::copy_if(destination.begin(), destination.end(), std::back_inserter(number),
               [](char c) { return kDialableCharacters.find(c) != std::string_view::npos; });
  return number;
}

// Only traces; a null handle is logged, but the request goes on with it.
void TraceCallHandle(HTAPICALL htCall) {
  if (htCall == nullptr) {
    TraceStream(ERROR) << "ERROR: INVALID CALL HANDLE RECEIVED FROM TAPI!!!! --------------------------------------"
                       << std::endl;
  } else {
    TraceStream(INFO) << "Call-Handle: 0x" << std::hex << reinterpret_cast<std::uintptr_t>(htCall) << std::dec
                      << std::endl;
  }
}

}  // namespace

// The internal ID is the offset from the provider's base, e.g. device 12 with base 10 gives 2.
CProviderTapiLine::CProviderTapiLine(HINSTANCE module, DWORD deviceID, DWORD deviceIDBase, HTAPILINE htLine)
    : m_module(module),
      m_deviceID(deviceID),
      m_deviceIDBase(deviceIDBase),
      m_internalLineID(deviceID - deviceIDBase),
      m_htLine(htLine),
      m_configuration(std::make_unique<CClientConfiguration>()) {}

// Reset in the body so the connection's destructor, which shuts down and joins receive threads
// that call back into this line, runs while the line's members still exist.
CProviderTapiLine::~CProviderTapiLine() { m_connection.reset(); }

void CProviderTapiLine::LoadConfiguration() {
  m_configuration->LoadConfiguration();
  TraceStream(INFO) << "ServerAddress: " << m_configuration->getServerAddress() << ":"
                    << m_configuration->getServerPort() << std::endl;
}

void CProviderTapiLine::SaveConfiguration() { m_configuration->SaveConfiguration(); }

LONG CProviderTapiLine::LineOpen() {
  FunctionTrace trace("CProviderTapiLine::LineOpen()");
  TraceStream(INFO) << "InternalLineID=" << m_internalLineID << std::endl;
  // Assigning destroys any connection from an earlier open, which shuts it down and joins its
  // threads.
  m_connection = std::make_unique<CNetworkConnection>(this);
  m_connection->setServerAddress(m_configuration->getServerAddress());
  m_connection->setServerPort(m_configuration->getServerPort());
  // A failed Connect leaves the connection object in place, so ConnectionProblem can still report
  // why it failed.
  const LONG result = m_connection->Connect();
  TraceStream(INFO) << "Connect result: 0x" << std::hex << static_cast<DWORD>(result) << std::dec << std::endl;
  return result;
}

std::string CProviderTapiLine::ConnectionProblem() const {
  return m_connection ? m_connection->ConnectionProblem() : std::string();
}

// False before LineOpen, when there is no connection yet.
bool CProviderTapiLine::IsServiceReachable() const { return m_connection && m_connection->IsConnected(); }

void CProviderTapiLine::OnServiceReachable(bool reachable) {
  TraceStream(INFO) << (reachable ? "Line in service" : "Line out of service") << std::endl;
  SendEvent(nullptr, LINE_LINEDEVSTATE,
            reachable ? LINEDEVSTATE_CONNECTED | LINEDEVSTATE_INSERVICE
                      : LINEDEVSTATE_DISCONNECTED | LINEDEVSTATE_OUTOFSERVICE,
            0, 0);
}

void CProviderTapiLine::LineClose() {
  FunctionTrace trace("CProviderTapiLine::LineClose()");
  // Only shuts the connection down; the object is freed by the destructor or replaced by the next
  // LineOpen.
  if (m_connection) m_connection->ShutdownConnection();
}

void CProviderTapiLine::MakeCall(DRV_REQUESTID requestID, HTAPICALL htCall, LPHDRVCALL hdCall,
                                 const std::string& destination) {
  FunctionTrace trace("CProviderTapiLine::MakeCall()");
  TraceStream(INFO) << "dwRequestID: " << requestID << " destinationAddress: " << destination << std::endl;
  TraceCallHandle(htCall);
  // An unknown handle gets a new entry; its address is the driver call handle given to TAPI.
  const std::shared_ptr<CProviderTapiCall> call = getTapiCall(htCall);
  call->line = this;
  // The driver handle is handed out even when the request then fails, so TAPI can close the call.
  if (hdCall != nullptr) *hdCall = reinterpret_cast<HDRVCALL>(call.get());
  if (!m_connection) {
    OnCallCompletion(requestID, LINEERR_OPERATIONFAILED);
    return;
  }
  // The service receives only the dialable characters of the destination.
  m_connection->MakeCall(call.get(), requestID, DialableNumber(destination));
}

void CProviderTapiLine::Pickup(DRV_REQUESTID requestID, HTAPICALL htCall, LPHDRVCALL hdCall,
                               const std::string& destination, const std::string& groupID) {
  FunctionTrace trace("CProviderTapiLine::Pickup()");
  TraceCallHandle(htCall);
  const std::shared_ptr<CProviderTapiCall> call = getTapiCall(htCall);
  call->line = this;
  {
    // The picked-up call starts with no identity, unknown origin and reason and a voice bearer
    // until the service reports its state.
    std::lock_guard lock(m_lock);
    CCallStateInfo& state = call->state;
    for (xmls::xString* text : {&state.CallerID, &state.CallerIDName, &state.CalledID, &state.CalledIDName,
                                &state.ConnectedID, &state.ConnectedIDName}) {
      text->set("");
    }
    state.Origin.set(static_cast<std::int32_t>(LINECALLORIGIN_UNKNOWN));
    state.Reason.set(static_cast<std::int32_t>(LINECALLREASON_UNKNOWN));
    state.BearerMode.set(static_cast<std::int32_t>(LINEBEARERMODE_VOICE));
  }
  if (hdCall != nullptr) *hdCall = reinterpret_cast<HDRVCALL>(call.get());
  if (!m_connection) {
    OnCallCompletion(requestID, LINEERR_OPERATIONFAILED);
    return;
  }
  m_connection->Pickup(call.get(), requestID, destination, groupID);
}

void CProviderTapiLine::LineAccept(CProviderTapiCall* call, DRV_REQUESTID requestID) {
  FunctionTrace trace("CProviderTapiLine::LineAccept()");
  // Answered locally with no message to the service; HandleLineCallState ignores ACCEPTED coming
  // from the service.
  SetCallState(call, LINECALLSTATE_ACCEPTED, 0);
  OnCallCompletion(requestID, 0);
}

void CProviderTapiLine::CallCleanUp(CProviderTapiCall* call) {
  FunctionTrace trace("CProviderTapiLine::CallCleanUp()");
  CCallStateInfo state;
  ReadCallState(call, &state);
  TraceStream(INFO) << "CallID: " << state.CallID.get() << std::endl;
  // removeCall remembers the CallID, so later reports for it are ignored.
  removeCall(call);
}

void CProviderTapiLine::AbandonCall(CProviderTapiCall* call) {
  // The entry stays because TAPI still holds its handle, but IDLE takes it out of isCallPresent
  // and the remembered CallID blocks further service reports for it.
  std::lock_guard lock(m_lock);
  TraceStream(INFO) << "Call failed, kept until TAPI closes it: " << call->state.CallID.get() << std::endl;
  m_closedCallIDs.Remember(call->state.CallID.get());
  call->state.LineCallState.set(static_cast<std::int32_t>(LINECALLSTATE_IDLE));
  call->state.LineCallStateMode.set(0);
}

bool CProviderTapiLine::isCallPresent() const {
  std::lock_guard lock(m_lock);
  // Idle calls do not count; Reconnect closes calls only when one is not idle.
  return std::any_of(m_calls.begin(), m_calls.end(), [](const auto& call) {
    return static_cast<DWORD>(call->state.LineCallState.get()) != LINECALLSTATE_IDLE;
  });
}

std::size_t CProviderTapiLine::CallCount() const {
  std::lock_guard lock(m_lock);
  return m_calls.size();
}

// Callers must hold m_lock; both getTapiCall overloads call it under it.
std::shared_ptr<CProviderTapiCall> CProviderTapiLine::AddCall(HTAPICALL htCall) {
  auto call = std::make_shared<CProviderTapiCall>();
  call->htCall = htCall;
  call->line = this;
  m_calls.push_back(call);
  return call;
}

std::shared_ptr<CProviderTapiCall> CProviderTapiLine::getTapiCall(HTAPICALL htCall) {
  std::lock_guard lock(m_lock);
  for (const auto& call : m_calls) {
    if (call->htCall == htCall) {
      TraceStream(DEBUG) << "Call found: CallHandle: " << htCall << std::endl;
      return call;
    }
  }
  TraceStream(DEBUG) << "Call not found (new Call): CallHandle: " << htCall << std::endl;
  return AddCall(htCall);
}

// A call first seen in a service report gets an entry with a null TAPI handle and the reported
// CallID.
std::shared_ptr<CProviderTapiCall> CProviderTapiLine::getTapiCall(const std::string& callID) {
  std::lock_guard lock(m_lock);
  for (const auto& call : m_calls) {
    if (call->state.CallID.get() == callID) {
      TraceStream(DEBUG) << "Call found: CallID: " << callID << std::endl;
      return call;
    }
  }
  TraceStream(DEBUG) << "Call not found (new Call): CallID: " << callID << std::endl;
  auto call = AddCall(nullptr);
  call->state.CallID.set(callID);
  return call;
}

bool CProviderTapiLine::CallExists(const std::string& callID) const {
  std::lock_guard lock(m_lock);
  for (const auto& call : m_calls) {
    if (call->state.CallID.get() == callID) {
      TraceStream(DEBUG) << "Call found: CallID: " << callID << ", Call Handle: " << call->htCall << std::endl;
      return true;
    }
  }
  TraceStream(DEBUG) << "Call not found: CallID: " << callID << std::endl;
  return false;
}

// An unknown pointer is ignored; after the erase the call lives on while another holder, such as
// HandleLineCallState's local pointer, still keeps it.
void CProviderTapiLine::removeCall(CProviderTapiCall* call) {
  std::lock_guard lock(m_lock);
  const auto found =
      std::find_if(m_calls.begin(), m_calls.end(), [call](const auto& entry) { return entry.get() == call; });
  if (found == m_calls.end()) return;
  TraceStream(INFO) << "Removing call " << call->state.CallID.get() << std::endl;
  m_closedCallIDs.Remember(call->state.CallID.get());
  m_calls.erase(found);
  TraceStream(INFO) << "Call Removed successfully" << std::endl;
}

bool CProviderTapiLine::checkCallClosed(const CCallStateInfo& state) const {
  std::lock_guard lock(m_lock);
  return m_closedCallIDs.Contains(state.CallID.get());
}

void CProviderTapiLine::CloseAllCalls() {
  std::vector<std::shared_ptr<CProviderTapiCall>> calls;
  {
    std::lock_guard lock(m_lock);
    // Copied so SetCallState, which takes m_lock itself and sends events, runs without the lock
    // held; every call, an idle one included, gets an IDLE event.
    calls = m_calls;
  }
  for (const auto& call : calls) SetCallState(call.get(), LINECALLSTATE_IDLE, 0);
}

void CProviderTapiLine::ReadCallState(const CProviderTapiCall* call, CCallStateInfo* copy) const {
  std::lock_guard lock(m_lock);
  copy->copyFrom(call->state);
}

CProviderTapiLine::StateUpdate CProviderTapiLine::ApplyReceivedState(CProviderTapiCall* call,
                                                                     const CCallStateInfo& received) {
  std::lock_guard lock(m_lock);
  // Records of one class write their members in one order: equal texts
  // mean every member is equal.
  if (call->state.toXML() == received.toXML()) return StateUpdate::Unchanged;
  // A service ACCEPTED never overwrites the stored state; only LineAccept sets it.
  if (static_cast<DWORD>(received.LineCallState.get()) == LINECALLSTATE_ACCEPTED) {
    return StateUpdate::AcceptedIgnored;
  }
  call->state.copyFrom(received);
  // Stays true for the entry; PerformCallAction then skips its own DIALING event for a make call.
  call->stateReceived = true;
  return StateUpdate::Changed;
}

void CProviderTapiLine::SetCallIdentity(CProviderTapiCall* call, const std::string& callID,
                                        const std::string& phoneNumber) {
  std::lock_guard lock(m_lock);
  call->state.CallID.set(callID);
  call->state.MakeCallPhoneNumber.set(phoneNumber);
}

bool CProviderTapiLine::StateReceived(const CProviderTapiCall* call) const {
  std::lock_guard lock(m_lock);
  return call->stateReceived;
}

void CProviderTapiLine::SendEvent(HTAPICALL htCall, DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) {
  // Without an event callback the event is dropped and only traced.
  if (_eventProc == nullptr) {
    TraceStream(ERROR) << "_eventProc==NULL!!!" << std::endl;
    return;
  }
  _eventProc(m_htLine, htCall, message, p1, p2, p3);
}

void CProviderTapiLine::OnConnectionProblemChanged() {
  // Tells TAPI that the device-specific status changed; the new text comes from ConnectionProblem.
  SendEvent(nullptr, LINE_LINEDEVSTATE, LINEDEVSTATE_DEVSPECIFIC, 0, 0);
}

void CProviderTapiLine::SetCallState(CProviderTapiCall* call, DWORD state, DWORD mode) {
  TraceStream(INFO) << "CallState: 0x" << std::hex << state << std::dec << std::endl;
  HTAPICALL htCall = nullptr;
  {
    std::lock_guard lock(m_lock);
    call->state.LineCallState.set(static_cast<std::int32_t>(state));
    call->state.LineCallStateMode.set(static_cast<std::int32_t>(mode));
    htCall = call->htCall;
  }
  // The media mode sent is always interactive voice.
  SendEvent(htCall, LINE_CALLSTATE, state, mode, LINEMEDIAMODE_INTERACTIVEVOICE);
}

void CProviderTapiLine::SetCallInfo(CProviderTapiCall* call, DWORD infoStates) {
  TraceStream(INFO) << "LineCallInfoState: " << infoStates << std::endl;
  HTAPICALL htCall = nullptr;
  {
    std::lock_guard lock(m_lock);
    htCall = call->htCall;
  }
  SendEvent(htCall, LINE_CALLINFO, infoStates, 0, 0);
}

void CProviderTapiLine::signalTapiNewCall(CProviderTapiCall* call) {
  if (_eventProc == nullptr) return;
  TraceStream(INFO) << "running _eventProc" << std::endl;
  HTAPICALL htCall = nullptr;
  // The call's address goes to TAPI as the driver handle, and TAPI writes its own handle into
  // htCall during the callback; without an event callback the handle stays null.
  _eventProc(m_htLine, nullptr, LINE_NEWCALL, reinterpret_cast<DWORD_PTR>(call),
             reinterpret_cast<DWORD_PTR>(&htCall), 0);
  {
    std::lock_guard lock(m_lock);
    call->htCall = htCall;
  }
  TraceStream(INFO) << "_eventProc done" << std::endl;
}

void CProviderTapiLine::OnCallCompletion(DRV_REQUESTID requestID, LONG result) {
  // Without a completion callback the result is dropped.
  if (_completionProc != nullptr) _completionProc(requestID, result);
}
