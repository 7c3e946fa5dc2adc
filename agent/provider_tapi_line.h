#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/closed_call_ids.h"
#include "agent/provider_tapi_call.h"
#include "service/records/client_configuration.h"
#include "telephony/tapi_contract.h"

class CNetworkConnection;

// The agent's one TAPI line while it is open: the client configuration, the
// connection to the line-sharing service, the table of calls TAPI knows, and
// the only way back to TAPI (line events and request completions).
//
// TAPI threads (requests, queries) and the connection's receive thread use
// it at the same time; the lock guards the call table, the memory of closed
// calls and every call's state record. Events are sent outside the lock.
//
// A call's record is owned by the call table alone and lives from its
// creation until TAPI closes the call (CallCleanUp): its address is the
// driver call handle TAPI holds until then, also after a failed dial.
class CProviderTapiLine {
 public:
  // What a received call state did to the stored one.
  enum class StateUpdate { Unchanged, AcceptedIgnored, Changed };
  // How many closed calls the line still recognises when the service
  // reports them late.
  static constexpr std::size_t kClosedCallMemory = 256;

  CProviderTapiLine(HINSTANCE module, DWORD deviceID, DWORD deviceIDBase, HTAPILINE htLine);
  // Shuts the connection down (waiting for its threads) and frees the calls.
  ~CProviderTapiLine();
  CProviderTapiLine(const CProviderTapiLine&) = delete;
  CProviderTapiLine& operator=(const CProviderTapiLine&) = delete;

  void setProviderHandle(HPROVIDER provider) { m_provider = provider; }
  void setPermanentProviderID(DWORD id) { m_permanentProviderID = id; }
  void setEventProc(LINEEVENT eventProc) { _eventProc = eventProc; }
  void setCompletitionProc(ASYNC_COMPLETION completionProc) { _completionProc = completionProc; }
  DWORD getInternalLineID() const { return m_internalLineID; }
  CClientConfiguration& configuration() { return *m_configuration; }

  void LoadConfiguration();
  void SaveConfiguration();

  // Connects to the configured service: 0, or LINEERR_OPERATIONFAILED.
  LONG LineOpen();
  // Closes the connection; ends a reconnect loop and a waiting request.
  void LineClose();
  // The connection; null before LineOpen.
  CNetworkConnection* connection() { return m_connection.get(); }

  // Requests of the TSPI functions; each completes its request before it
  // returns. *hdCall gets the call's driver handle.
  void MakeCall(DRV_REQUESTID requestID, HTAPICALL htCall, LPHDRVCALL hdCall, const std::string& destination);
  void Pickup(DRV_REQUESTID requestID, HTAPICALL htCall, LPHDRVCALL hdCall, const std::string& destination,
              const std::string& groupID);
  void LineAccept(CProviderTapiCall* call, DRV_REQUESTID requestID);
  // TAPI closed the call: its record is freed and its CallID is not
  // brought back by a late state.
  void CallCleanUp(CProviderTapiCall* call);
  // A make call or pickup failed: the service has no such call, so its
  // states are ignored from now on and the call reads idle. The record
  // stays until TAPI closes the call, which it does after the failure.
  void AbandonCall(CProviderTapiCall* call);
  // Whether any call is in a state other than idle.
  bool isCallPresent() const;
  // Why the line's connection to the service is down, in words; empty while
  // it works. Any thread.
  std::string ConnectionProblem() const;
  // Whether the line can reach the service now: its device status says in
  // service and connected only then. Any thread.
  bool IsServiceReachable() const;
  std::size_t CallCount() const;

  // Call table. The getTapiCall forms create the call when none matches.
  std::shared_ptr<CProviderTapiCall> getTapiCall(HTAPICALL htCall);
  std::shared_ptr<CProviderTapiCall> getTapiCall(const std::string& callID);
  bool CallExists(const std::string& callID) const;
  void removeCall(CProviderTapiCall* call);
  bool checkCallClosed(const CCallStateInfo& state) const;
  // Reports every call idle.
  void CloseAllCalls();

  // State records under the lock.
  void ReadCallState(const CProviderTapiCall* call, CCallStateInfo* copy) const;
  // Takes a received state unless it equals the stored one or is ACCEPTED.
  StateUpdate ApplyReceivedState(CProviderTapiCall* call, const CCallStateInfo& received);
  // Names a new call towards the service and notes what it asks for.
  void SetCallIdentity(CProviderTapiCall* call, const std::string& callID, const std::string& phoneNumber);
  // Whether the service has reported a state of the call yet.
  bool StateReceived(const CProviderTapiCall* call) const;

  // Events to TAPI.
  void SetCallState(CProviderTapiCall* call, DWORD state, DWORD mode);
  void SetCallInfo(CProviderTapiCall* call, DWORD infoStates);
  void signalTapiNewCall(CProviderTapiCall* call);
  void OnNewCall(CProviderTapiCall* call) { signalTapiNewCall(call); }
  void OnNewCallState(CProviderTapiCall* call, DWORD state, DWORD mode) { SetCallState(call, state, mode); }
  void OnNewCallInfo(CProviderTapiCall* call, DWORD infoStates) { SetCallInfo(call, infoStates); }
  void OnCallCompletion(DRV_REQUESTID requestID, LONG result);
  // The service was lost (false) or reached again (true): LINE_LINEDEVSTATE
  // out of service and disconnected, or in service and connected, so that
  // applications need not poll the line's status.
  void OnServiceReachable(bool reachable);
  // ConnectionProblem() changed (set or cleared): the applications that
  // have the line open are told to read its device status again, which is
  // how the problem reaches a user whose desktop is not this process's.
  void OnConnectionProblemChanged();

 private:
  std::shared_ptr<CProviderTapiCall> AddCall(HTAPICALL htCall);
  void SendEvent(HTAPICALL htCall, DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3);

  mutable std::mutex m_lock;  // guards the call table, the closed calls and the calls' state records
  std::vector<std::shared_ptr<CProviderTapiCall>> m_calls;  // creation order; the calls TAPI may still name
  CClosedCallIDs m_closedCallIDs{kClosedCallMemory};

  const HINSTANCE m_module;
  const DWORD m_deviceID;
  const DWORD m_deviceIDBase;
  const DWORD m_internalLineID;
  const HTAPILINE m_htLine;
  HPROVIDER m_provider = nullptr;
  DWORD m_permanentProviderID = 0;
  LINEEVENT _eventProc = nullptr;
  ASYNC_COMPLETION _completionProc = nullptr;
  std::unique_ptr<CClientConfiguration> m_configuration;
  std::unique_ptr<CNetworkConnection> m_connection;  // last: its threads use the rest
};
