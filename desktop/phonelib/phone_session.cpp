/*
 * Backs each library session with one telephony runtime application: Open initialises it, reads
 * the line descriptions and starts an event pump on its message queue. Open lines are kept by
 * index with their handles in m_open, calls by handle with their line and last known state in
 * m_calls, and pending asynchronous requests by request id in m_requests. NextEvent drains the
 * pump and Translate turns each runtime message into a library event, updating these maps;
 * messages about lines, calls or requests the session does not know are dropped. The destructor
 * stops the pump before closing lines and shutting down.
 */
#include "desktop/phonelib/phone_session.h"

#include "telephony/telephony_status.h"

namespace phonelib {

// Zero and positive results, such as a request id of 3, count as success; known LINEERR codes are
// grouped, e.g. LINEERR_INUSE becomes LINE_UNAVAILABLE, and any unlisted code becomes FAILED.
int ErrorFromResult(LONG result) {
  if (result >= 0) return ZX_PHONE_OK;
  switch (result) {
    case LINEERR_INVALADDRESS:
    case LINEERR_INVALCOUNTRYCODE:
      return ZX_PHONE_ERR_INVALID_NUMBER;
    case LINEERR_INVALCALLSTATE:
    case LINEERR_NOTOWNER:
      return ZX_PHONE_ERR_CALL_STATE;
    case LINEERR_INVALCALLHANDLE:
    case LINEERR_INVALLINEHANDLE:
    case LINEERR_BADDEVICEID:
    case LINEERR_INVALPARAM:
    case LINEERR_INVALPOINTER:
      return ZX_PHONE_ERR_INVALID_ARGUMENT;
    // These codes mean the application or runtime itself cannot serve, not one line or call.
    case LINEERR_REINIT:
    case LINEERR_INVALAPPHANDLE:
    case LINEERR_UNINITIALIZED:
    case LINEERR_INIFILECORRUPT:
    case LINEERR_NODRIVER:
      return ZX_PHONE_ERR_NO_SERVICE;
    case LINEERR_NODEVICE:
    case LINEERR_ALLOCATED:
    case LINEERR_INUSE:
      return ZX_PHONE_ERR_LINE_UNAVAILABLE;
    case LINEERR_NOMEM:
      return ZX_PHONE_ERR_NO_MEMORY;
    case LINEERR_CALLUNAVAIL:
    case LINEERR_RESOURCEUNAVAIL:
    case LINEERR_OPERATIONUNAVAIL:
    case LINEERR_OPERATIONFAILED:
      return ZX_PHONE_ERR_REFUSED;
    default:
      return ZX_PHONE_ERR_FAILED;
  }
}

// Folds the runtime's finer states into the library's: accepted counts as offering, dial tone and
// proceeding as dialling, the on-hold variants as on hold, and any other state as OTHER.
zx_phone_call_state CallStateFrom(DWORD state) {
  switch (state) {
    case LINECALLSTATE_IDLE:
      return ZX_PHONE_CALL_IDLE;
    case LINECALLSTATE_OFFERING:
    case LINECALLSTATE_ACCEPTED:
      return ZX_PHONE_CALL_OFFERING;
    case LINECALLSTATE_DIALTONE:
    case LINECALLSTATE_DIALING:
    case LINECALLSTATE_PROCEEDING:
      return ZX_PHONE_CALL_DIALING;
    case LINECALLSTATE_RINGBACK:
      return ZX_PHONE_CALL_RINGBACK;
    case LINECALLSTATE_CONNECTED:
      return ZX_PHONE_CALL_CONNECTED;
    case LINECALLSTATE_ONHOLD:
    case LINECALLSTATE_ONHOLDPENDCONF:
    case LINECALLSTATE_ONHOLDPENDTRANSFER:
      return ZX_PHONE_CALL_ON_HOLD;
    case LINECALLSTATE_BUSY:
      return ZX_PHONE_CALL_BUSY;
    case LINECALLSTATE_DISCONNECTED:
      return ZX_PHONE_CALL_DISCONNECTED;
    default:
      return ZX_PHONE_CALL_OTHER;
  }
}

PhoneSession::~PhoneSession() {
  // The pump is stopped first, so its thread no longer waits on lineGetMessage for an application
  // about to be shut down.
  m_events.Stop();
  // m_app is 0 when initialisation failed, so there are no lines to close and nothing to shut
  // down.
  if (m_app == 0) return;
  for (const auto& [line, handle] : m_open) lineClose(handle);
  lineShutdown(m_app);
}

int PhoneSession::Open(const std::string& application) {
  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof(params);
  // The event option makes the runtime queue messages for lineGetMessage, which the pump's thread
  // reads; no callback is given.
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  DWORD devices = 0;
  // `version` goes in as the highest API version asked for and comes back as the runtime's;
  // `devices` receives the number of lines.
  DWORD version = TAPI_CURRENT_VERSION;
  const LONG result =
      lineInitializeExA(&m_app, nullptr, nullptr, application.c_str(), &devices, &version, &params);
  if (result != 0) {
    m_app = 0;
    // Only out-of-memory is told apart; any other initialisation failure reads as no service.
    return result == LINEERR_NOMEM ? ZX_PHONE_ERR_NO_MEMORY : ZX_PHONE_ERR_NO_SERVICE;
  }
  // Line descriptions are read once, so the line list and its count stay as they were at open.
  m_lines = desktop::ReadLines(m_app, devices);
  // A failed pump start leaves m_app set, so deleting the session still shuts the application
  // down.
  return m_events.Start(m_app) ? ZX_PHONE_OK : ZX_PHONE_ERR_FAILED;
}

int PhoneSession::IsServed(int* served) const {
  // Reads the runtime's status, which does not depend on this session; a mode of "server" means
  // the host serves it.
  telephony::TelephonyStatus status;
  const LONG result = telephony::GetTelephonyStatus(&status);
  if (result != 0) return ErrorFromResult(result);
  *served = status.mode == "server" ? 1 : 0;
  return ZX_PHONE_OK;
}

int PhoneSession::OpenLine(unsigned line) {
  if (line >= m_lines.size()) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  // An open line keeps its handle and succeeds at once, so opening twice needs only one close.
  if (m_open.count(line) != 0) return ZX_PHONE_OK;
  // apiVersion 0 marks a line that gave no version when the lines were read; no open is tried.
  if (m_lines[line].apiVersion == 0) return ZX_PHONE_ERR_LINE_UNAVAILABLE;
  HLINE handle = 0;
  // The index is the device id because lines were read in device order; it also serves as the
  // callback instance, and owner plus monitor privileges let the session both handle and watch
  // calls.
  const LONG result =
      lineOpenA(m_app, line, &handle, m_lines[line].apiVersion, 0, line,
                LINECALLPRIVILEGE_OWNER | LINECALLPRIVILEGE_MONITOR, LINEMEDIAMODE_INTERACTIVEVOICE, nullptr);
  if (result != 0) {
    // Apart from lost service and lack of memory, every failure becomes LINE_UNAVAILABLE, so even
    // LINEERR_INVALPARAM is reported that way here.
    const int error = ErrorFromResult(result);
    return error == ZX_PHONE_ERR_NO_SERVICE || error == ZX_PHONE_ERR_NO_MEMORY
               ? error
               : ZX_PHONE_ERR_LINE_UNAVAILABLE;
  }
  m_open[line] = handle;
  return ZX_PHONE_OK;
}

int PhoneSession::CloseLine(unsigned line) {
  auto open = m_open.find(line);
  if (open == m_open.end())
    return line < m_lines.size() ? ZX_PHONE_ERR_LINE_NOT_OPEN : ZX_PHONE_ERR_INVALID_ARGUMENT;
  lineClose(open->second);
  m_open.erase(open);
  // The line's calls are gone for this session.
  for (auto call = m_calls.begin(); call != m_calls.end();) {
    // erase returns the next entry, so the loop moves on without touching a removed one.
    call = call->second.line == line ? m_calls.erase(call) : std::next(call);
  }
  return ZX_PHONE_OK;
}

int PhoneSession::LineState(unsigned line, unsigned* flags) {
  if (line >= m_lines.size()) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  *flags = 0;
  auto open = m_open.find(line);
  // An unopened line gives flags 0, not an error.
  if (open == m_open.end()) return ZX_PHONE_OK;
  *flags = ZX_PHONE_LINE_OPEN;
  std::string problem;
  // In service means the phone is connected too; otherwise a problem mentioning "not connected" is
  // read as a line in service with its phone away, so only IN_SERVICE is set.
  if (desktop::LineInService(open->second, &problem)) {
    *flags |= ZX_PHONE_LINE_IN_SERVICE | ZX_PHONE_LINE_CONNECTED;
  } else if (problem.find("not connected") != std::string::npos) {
    *flags |= ZX_PHONE_LINE_IN_SERVICE;
  }
  return ZX_PHONE_OK;
}

int PhoneSession::LineProblem(unsigned line, std::string* problem) {
  if (line >= m_lines.size()) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  auto open = m_open.find(line);
  // Unlike LineState, an unopened line is an error here, because the status is read through the
  // line's handle.
  if (open == m_open.end()) return ZX_PHONE_ERR_LINE_NOT_OPEN;
  *problem = desktop::LineProblem(open->second);
  return ZX_PHONE_OK;
}

int PhoneSession::Dial(unsigned line, const std::string& number, zx_phone_call* call) {
  if (line >= m_lines.size()) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  auto open = m_open.find(line);
  if (open == m_open.end()) return ZX_PHONE_ERR_LINE_NOT_OPEN;
  HCALL handle = 0;
  // lineMakeCallA returns a positive request id at once; the outcome arrives later as a LINE_REPLY
  // with that id.
  const LONG request = lineMakeCallA(open->second, &handle, number.c_str(), 0, nullptr);
  if (request < 0) return ErrorFromResult(request);
  // The call is recorded as dialling straight away, so its state can be queried before the first
  // LINE_CALLSTATE message.
  m_calls[handle] = Call{line, ZX_PHONE_CALL_DIALING};
  // The request id leads back to the call, so a failing reply can be reported against it.
  m_requests[static_cast<DWORD>(request)] = handle;
  *call = handle;
  return ZX_PHONE_OK;
}

int PhoneSession::Act(zx_phone_call call, LONG (*action)(HCALL)) {
  // Only known calls are acted on; the request id is kept as in Dial so a failing LINE_REPLY can
  // name the call.
  if (m_calls.count(call) == 0) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  const LONG request = action(call);
  if (request < 0) return ErrorFromResult(request);
  m_requests[static_cast<DWORD>(request)] = call;
  return ZX_PHONE_OK;
}

int PhoneSession::Release(zx_phone_call call) {
  if (m_calls.count(call) == 0) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  // An invalid handle means the runtime no longer has the call, so the entry is still forgotten.
  const LONG result = lineDeallocateCall(call);
  if (result != 0 && result != LINEERR_INVALCALLHANDLE) return ErrorFromResult(result);
  m_calls.erase(call);
  // Pending requests for the call are dropped, so their replies cannot reach a forgotten call.
  for (auto request = m_requests.begin(); request != m_requests.end();) {
    request = request->second == call ? m_requests.erase(request) : std::next(request);
  }
  return ZX_PHONE_OK;
}

int PhoneSession::CallState(zx_phone_call call, zx_phone_call_state* state) const {
  auto found = m_calls.find(call);
  if (found == m_calls.end()) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  *state = found->second.state;
  return ZX_PHONE_OK;
}

int PhoneSession::CallLine(zx_phone_call call, unsigned* line) const {
  auto found = m_calls.find(call);
  if (found == m_calls.end()) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  *line = found->second.line;
  return ZX_PHONE_OK;
}

int PhoneSession::CallParty(zx_phone_call call, std::string* number, std::string* name) const {
  if (m_calls.count(call) == 0) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  // The party is read from the runtime on each call, not kept by the session.
  desktop::ReadCaller(call, number, name);
  return ZX_PHONE_OK;
}

// Runtime messages carry line handles while the library uses indexes, so this maps back with a
// linear search of the open lines.
bool PhoneSession::LineOf(HLINE handle, unsigned* line) const {
  for (const auto& [index, open] : m_open) {
    if (open == handle) {
      *line = index;
      return true;
    }
  }
  return false;
}

bool PhoneSession::NextEvent(zx_phone_event* event) {
  // Loops past messages Translate drops, so one call gives the next usable event, or false once
  // the queue is empty.
  while (const std::optional<LINEMESSAGE> message = m_events.Next()) {
    *event = zx_phone_event{};
    if (Translate(*message, event)) return true;
  }
  return false;
}

bool PhoneSession::Translate(const LINEMESSAGE& m, zx_phone_event* event) {
  switch (m.dwMessageID) {
    case LINE_APPNEWCALL: {
      unsigned line = 0;
      if (!LineOf(static_cast<HLINE>(m.hDevice), &line)) return false;
      // A new call's handle comes in dwParam2 and becomes the library's call identifier as it is.
      const auto call = static_cast<zx_phone_call>(m.dwParam2);
      // The call's state follows in its own message.
      m_calls.emplace(call, Call{line, ZX_PHONE_CALL_OTHER});
      *event = {ZX_PHONE_EVENT_NEW_CALL, line, call, m_calls[call].state, 0, {}};
      return true;
    }
    case LINE_CALLSTATE: {
      // LINE_CALLSTATE carries the call handle in hDevice and the new state in dwParam1; calls the
      // session never saw are ignored.
      auto found = m_calls.find(static_cast<zx_phone_call>(m.hDevice));
      if (found == m_calls.end()) return false;
      found->second.state = CallStateFrom(static_cast<DWORD>(m.dwParam1));
      *event = {ZX_PHONE_EVENT_CALL_STATE, found->second.line, found->first, found->second.state, 0, {}};
      return true;
    }
    case LINE_CALLINFO: {
      auto found = m_calls.find(static_cast<zx_phone_call>(m.hDevice));
      // Only changes to the caller, called or connected party become events; other call info
      // changes are dropped.
      const DWORD parties =
          LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_CALLEDID | LINECALLINFOSTATE_CONNECTEDID;
      if (found == m_calls.end() || (m.dwParam1 & parties) == 0) return false;
      *event = {ZX_PHONE_EVENT_CALL_PARTY, found->second.line, found->first, found->second.state, 0, {}};
      return true;
    }
    case LINE_REPLY: {
      // dwParam1 is a request id from Dial or Act; its entry is removed when the reply comes,
      // whatever the result.
      auto request = m_requests.find(static_cast<DWORD>(m.dwParam1));
      if (request == m_requests.end()) return false;
      const zx_phone_call call = request->second;
      m_requests.erase(request);
      // The result arrives as an unsigned word and is read back as the signed LINEERR code.
      const auto result = static_cast<LONG>(static_cast<DWORD>(m.dwParam2));
      auto found = m_calls.find(call);
      // A successful reply makes no event; the call's progress comes through LINE_CALLSTATE.
      if (result == 0 || found == m_calls.end()) return false;
      *event = {ZX_PHONE_EVENT_REQUEST_FAILED, found->second.line,      call,
                found->second.state,           ErrorFromResult(result), {}};
      return true;
    }
    case LINE_LINEDEVSTATE: {
      // REINIT becomes SERVICE_LOST whichever line it names, even one this session has not opened.
      if ((m.dwParam1 & LINEDEVSTATE_REINIT) != 0) {
        *event = {ZX_PHONE_EVENT_SERVICE_LOST, 0, 0, 0, ZX_PHONE_ERR_NO_SERVICE, {}};
        return true;
      }
      unsigned line = 0;
      if (!LineOf(static_cast<HLINE>(m.hDevice), &line)) return false;
      *event = {ZX_PHONE_EVENT_LINE_STATE, line, 0, 0, 0, {}};
      return true;
    }
    case LINE_CLOSE: {
      unsigned line = 0;
      if (!LineOf(static_cast<HLINE>(m.hDevice), &line)) return false;
      // The runtime closed the line on its own; the session forgets it and its calls and reports a
      // line state change, after which the line shows no flags.
      m_open.erase(line);
      for (auto call = m_calls.begin(); call != m_calls.end();) {
        call = call->second.line == line ? m_calls.erase(call) : std::next(call);
      }
      *event = {ZX_PHONE_EVENT_LINE_STATE, line, 0, 0, 0, {}};
      return true;
    }
    default:
      return false;
  }
}

}  // namespace phonelib
