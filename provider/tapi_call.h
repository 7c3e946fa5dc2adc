#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "telephony/tapi_contract.h"

class TapiLine;

// The texts a call shows to TAPI, in the order the call information lists
// them.
struct CallPartyTexts {
  std::string CallerID;
  std::string CallerIDName;
  std::string CalledID;
  std::string CalledIDName;
  std::string ConnectedID;
  std::string ConnectedIDName;
};

// One call of an Android line; its address is the TSPI call handle (hdCall).
// Shared between its TapiLine and the threads working on it: the line holds
// it while it is the line's current call and while TAPI holds its handle
// (until TSPI_lineCloseCall), a thread that took it from the line keeps it
// alive for as long as it uses it. State, origin, texts and TAPI's handle
// may be read and written from any thread.
class TapiCall {
 public:
  explicit TapiCall(TapiLine* line) : m_line(line) {}
  TapiCall(const TapiCall&) = delete;
  TapiCall& operator=(const TapiCall&) = delete;

  DWORD GetCallState() const { return m_state.load(); }
  // Only records the state; events are the line's business (TapiLine::SetCallState).
  void SetCallState(DWORD state) { m_state.store(state); }

  DWORD GetOrigin() const { return m_origin.load(); }
  void SetOrigin(DWORD origin) { m_origin.store(origin); }

  // A call is present while it is neither idle nor unknown.
  bool IsPresent() const;

  CallPartyTexts GetTexts() const;
  void SetTexts(const CallPartyTexts& texts);
  // Each changes one text; the protocol layer reports them one by one.
  void SetCallerID(const std::string& text);
  void SetCallerIDName(const std::string& text);
  void SetCalledID(const std::string& text);
  void SetCalledIDName(const std::string& text);
  void SetConnectedID(const std::string& text);
  void SetConnectedIDName(const std::string& text);

  TapiLine* GetLine() const { return m_line.load(); }
  void SetLine(TapiLine* line) { m_line.store(line); }

  // TAPI's handle of this call (htCall), carried by its events; null until
  // TAPI has given one.
  HTAPICALL GetTapiHandle() const { return m_htCall.load(); }
  void SetTapiHandle(HTAPICALL htCall) { m_htCall.store(htCall); }

 private:
  std::atomic<DWORD> m_state{LINECALLSTATE_IDLE};
  std::atomic<DWORD> m_origin{0};  // LINECALLORIGIN_, 0 until known
  std::atomic<TapiLine*> m_line;   // owning line
  std::atomic<HTAPICALL> m_htCall{nullptr};
  mutable std::mutex m_textsMutex;
  CallPartyTexts m_texts;
};
