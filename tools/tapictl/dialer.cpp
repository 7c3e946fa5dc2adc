/*
 * Runs one telephony session and its command set for tapictl. Start initializes the application
 * with event notification and starts a thread that polls for messages; PrintEvent, on that thread,
 * prints each message and updates the call tables under m_mutex. Commands such as Dial, Pickup,
 * Request and Hangup run on the caller's thread, and WaitForState and Sleep block on m_callChanged
 * until an event or Interrupt wakes them. Start must succeed before any other call; Shutdown
 * closes the lines, ends the application and joins the thread.
 */
#include "dialer.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "output.h"
#include "store_problem.h"
#include "telephony/tapi_names.h"
#include "telephony/telephony_status.h"
#include "telephony/var_struct_reading.h"

namespace tapictl {
namespace {

// Lowest API version offered when negotiating each device, and the version every line is opened
// with.
constexpr DWORD kApiVersion = 0x00020000;

std::string Error(const std::string& what, LONG result) {
  return FailureLine(what, result);
}

// A failed dial request in words; the code itself is in the trace.
std::string DialFailureText(LONG result) {
  // Used both for a negative result returned at once by lineMakeCallA and for a failed LINE_REPLY
  // to a dial; any code not listed gets the generic text.
  switch (result) {
    case LINEERR_OPERATIONFAILED:
      return "the line could not place the call (the phone is not connected, did not answer or refused it;"
             " the trace tells which)";
    case LINEERR_CALLUNAVAIL:
    case LINEERR_RESOURCEUNAVAIL:
      return "the line has no room for another call";
    case LINEERR_INVALADDRESS:
      return "the number is not valid";
    case LINEERR_OPERATIONUNAVAIL:
      return "the line cannot dial";
    default:
      return "the line refused the call";
  }
}

}  // namespace

// Shutdown returns at once when m_app is already 0, so an explicit Shutdown before destruction
// does no harm.
Dialer::~Dialer() {
  Shutdown();
}

bool Dialer::Start() {
  // dwTotalSize must carry the struct size; the event option means messages are fetched with
  // lineGetMessage, which is what EventLoop does.
  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof(params);
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  // In and out: the highest version asked for goes in, the version agreed comes back.
  DWORD version = TAPI_CURRENT_VERSION;
  const LONG result =
      lineInitializeExA(&m_app, nullptr, nullptr, "tapictl", &m_numDevices, &version, &params);
  // Problem text is chosen in order: a corrupt store's text overrides the server's, and the
  // generic failure line is used only when both are empty.
  if (result != 0) {
    // A daemon that refused us or is gone tells why; a store that cannot be read, likewise.
    std::string problem = telephony::LastServerProblem();
    if (result == LINEERR_INIFILECORRUPT) problem = StoreProblem();
    PrintError(problem.empty() ? Error("initialize", result) : "error: " + problem);
    return false;
  }
  // Started only after initialization succeeded, since the loop polls m_app.
  m_events = std::thread([this] { EventLoop(); });
  return true;
}

void Dialer::Shutdown() {
  // 0 means never started or already shut down, which keeps a second call from closing or joining
  // twice.
  if (m_app == 0) {
    return;
  }
  for (auto& [device, line] : m_lines) {
    lineClose(line);
  }
  m_lines.clear();
  // Set before lineShutdown so the loop ends even if its wait returns by timeout rather than with
  // an invalid handle.
  m_stop = true;
  lineShutdown(m_app);  // also wakes the event thread
  m_app = 0;
  if (m_events.joinable()) {
    m_events.join();
  }
}

void Dialer::EventLoop() {
  while (!m_stop) {
    LINEMESSAGE message{};
    // The 200 ms timeout bounds how long the loop takes to notice m_stop; any result other than 0
    // or an invalid handle, such as a timeout, just loops.
    const LONG result = lineGetMessage(m_app, &message, 200);
    if (result == LINEERR_INVALAPPHANDLE) {
      break;
    }
    if (result == 0) {
      PrintEvent(message);
    }
  }
}

void Dialer::PrintEvent(const LINEMESSAGE& m) {
  const std::string name = telephony::MessageName(m.dwMessageID);
  switch (m.dwMessageID) {
    case LINE_REPLY: {
      // A provider may complete a call while it places it: wait until the
      // request is known (and its "ok" printed).
      std::lock_guard<std::mutex> placed(m_placing);
      // The reply code travels unsigned; casting back to LONG restores negative error codes so
      // they compare with the LINEERR values.
      const auto result = static_cast<LONG>(static_cast<DWORD>(m.dwParam2));
      PrintLine("event LINE_REPLY request=" + std::to_string(m.dwParam1) +
                " result=" + telephony::ErrorName(result));
      // Stays with call 0 when the reply is for a request that TrackRequest never recorded, such
      // as answer or drop, so no failure is stored for it.
      DialRequest dial;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_dialRequests.find(static_cast<DWORD>(m.dwParam1));
        if (found != m_dialRequests.end()) {
          dial = found->second;
          // Erased so each request id is matched at most once.
          m_dialRequests.erase(found);
        }
      }
      if (dial.call != 0 && result != 0) {
        // A failed dial is one code for every cause; the line tells which.
        std::string reason = result == LINEERR_OPERATIONFAILED ? LineFailureReason(dial.line) : std::string();
        if (reason.empty()) reason = DialFailureText(result);
        std::lock_guard<std::mutex> lock(m_mutex);
        // WaitForState stops waiting once this entry exists, and DialFailure returns it.
        m_dialFailed[dial.call] = reason;
      }
      m_callChanged.notify_all();
      return;
    }
    // An offered call starts with state 0 and, when it is new, is marked unnamed so it is given
    // back automatically on idle unless a command names it first.
    case LINE_APPNEWCALL: {
      const auto call = static_cast<HCALL>(m.dwParam2);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_calls.emplace(call, 0).second) m_unnamed.insert(call);
        m_latestCall = call;
      }
      PrintLine("event LINE_APPNEWCALL line=" + std::to_string(m.hDevice) + " call=" + std::to_string(call) +
                " privilege=" + telephony::PrivilegeNames(static_cast<DWORD>(m.dwParam3)));
      return;
    }
    // Here hDevice carries the call handle.
    case LINE_CALLSTATE: {
      const auto state = static_cast<DWORD>(m.dwParam1);
      std::string line = "event LINE_CALLSTATE call=" + std::to_string(m.hDevice) +
                         " state=" + telephony::CallStateName(state) +
                         " mode=" + telephony::Hex(static_cast<DWORD>(m.dwParam2));
      if (m.dwParam3 != 0) {
        line += " privilege=" + telephony::PrivilegeNames(static_cast<DWORD>(m.dwParam3));
      }
      PrintLine(line);
      if (state == LINECALLSTATE_OFFERING) {
        PrintCallParties(m.hDevice);  // before a waiting command goes on
      }
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A call first seen through a state event also becomes the latest call.
        if (m_calls.find(m.hDevice) == m_calls.end()) {
          m_latestCall = m.hDevice;
        }
        m_calls[m.hDevice] = state;
        // Kept even after the call moves on, so NotConnectedReason can tell a call that was
        // answered and ended from one that never was.
        if (state == LINECALLSTATE_CONNECTED) m_connected.insert(m.hDevice);
        if (state == LINECALLSTATE_DISCONNECTED) m_disconnectMode[m.hDevice] = static_cast<DWORD>(m.dwParam2);
      }
      // Outside the lock because ReleaseIfUnnamed takes m_mutex itself.
      if (state == LINECALLSTATE_IDLE) ReleaseIfUnnamed(m.hDevice);
      m_callChanged.notify_all();
      return;
    }
    case LINE_CALLINFO:
      PrintLine("event LINE_CALLINFO call=" + std::to_string(m.hDevice) +
                " items=" + telephony::CallInfoStateNames(static_cast<DWORD>(m.dwParam1)));
      // Parties are printed only when an identity item changed, not for every info change.
      if ((m.dwParam1 &
           (LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_CALLEDID | LINECALLINFOSTATE_CONNECTEDID)) != 0) {
        PrintCallParties(m.hDevice);
      }
      return;
    default:
      PrintLine("event " + name + " device=" + std::to_string(m.hDevice) +
                " p1=" + telephony::Hex(static_cast<DWORD>(m.dwParam1)) +
                " p2=" + telephony::Hex(static_cast<DWORD>(m.dwParam2)) +
                " p3=" + telephony::Hex(static_cast<DWORD>(m.dwParam3)));
  }
}

// When reading the call info fails, nothing is printed; VarText takes each string from the size
// and offset within the bytes read.
void Dialer::PrintCallParties(HCALL call) {
  std::vector<unsigned char> bytes;
  if (telephony::ReadGrowing<LINECALLINFO>(
          &bytes, [call](LINECALLINFO* info) { return lineGetCallInfoA(call, info); }) != 0) {
    return;
  }
  const auto* info = reinterpret_cast<const LINECALLINFO*>(bytes.data());
  PrintLine("info call=" + std::to_string(call) + " caller=\"" +
            telephony::VarText(bytes, info->dwCallerIDSize, info->dwCallerIDOffset) + "\" callerName=\"" +
            telephony::VarText(bytes, info->dwCallerIDNameSize, info->dwCallerIDNameOffset) + "\" called=\"" +
            telephony::VarText(bytes, info->dwCalledIDSize, info->dwCalledIDOffset) + "\"");
}

// Returns the line's device-specific status text, or an empty string when it cannot be read or
// holds none.
std::string Dialer::LineFailureReason(HLINE line) {
  std::vector<unsigned char> bytes;
  if (telephony::ReadGrowing<LINEDEVSTATUS>(
          &bytes, [line](LINEDEVSTATUS* status) { return lineGetLineDevStatusA(line, status); }) != 0) {
    return "";
  }
  const auto* status = reinterpret_cast<const LINEDEVSTATUS*>(bytes.data());
  return telephony::VarText(bytes, status->dwDevSpecificSize, status->dwDevSpecificOffset);
}

bool Dialer::ListLines() {
  // A failed negotiation or caps read is printed for that device and the listing goes on, so the
  // result is true even when every device failed.
  for (DWORD device = 0; device < m_numDevices; ++device) {
    DWORD version = 0;
    LONG result =
        lineNegotiateAPIVersion(m_app, device, kApiVersion, TAPI_CURRENT_VERSION, &version, nullptr);
    std::vector<unsigned char> bytes;
    if (result == 0) {
      result = telephony::ReadGrowing<LINEDEVCAPS>(
          &bytes, [&](LINEDEVCAPS* caps) { return lineGetDevCapsA(m_app, device, version, 0, caps); });
    }
    if (result != 0) {
      PrintLine("line " + std::to_string(device) + " " + Error("caps", result));
      continue;
    }
    const auto* caps = reinterpret_cast<const LINEDEVCAPS*>(bytes.data());
    PrintLine("line " + std::to_string(device) + " name=\"" +
              telephony::VarText(bytes, caps->dwLineNameSize, caps->dwLineNameOffset) + "\" provider=\"" +
              telephony::VarText(bytes, caps->dwProviderInfoSize, caps->dwProviderInfoOffset) + "\"");
  }
  PrintLine("lines " + std::to_string(m_numDevices));
  return true;
}

bool Dialer::Status() {
  telephony::TelephonyStatus status;
  const LONG result = telephony::GetTelephonyStatus(&status);
  if (result != 0) {
    PrintError(Error("status", result));
    return false;
  }
  PrintLine("mode " + status.mode);
  const char* asked = std::getenv("ZENTAVRIX_TELEPHONY");
  // The note appears only when embedded mode was not asked for, i.e. the variable is unset or
  // holds any other value.
  if (status.mode == "embedded" && (asked == nullptr || std::string(asked) != "embedded")) {
    // Chosen because no daemon answered: say so, and how to have one.
    PrintLine(
        "note telephonyd does not answer, so the providers run inside tapictl; start the shared host with "
        "\"systemctl start telephonyd\" (or run \"telephonyd\" by hand)");
  }
  for (const telephony::TelephonyStatus::Provider& p : status.providers) {
    PrintLine("provider " + std::to_string(p.permanentId) + " file=" + p.fileName +
              (p.loaded ? " lines=" + std::to_string(p.lines) + " base=" + std::to_string(p.lineBase)
                        : std::string(" not loaded")));
  }
  for (const telephony::TelephonyStatus::Line& l : status.lines) {
    PrintLine("line " + std::to_string(l.deviceId) + " provider=" + std::to_string(l.permanentProviderId) +
              " opens=" + std::to_string(l.opens));
  }
  PrintLine("applications " + std::to_string(status.applications));
  return true;
}

bool Dialer::Open(DWORD device, bool monitorOnly) {
  // An open device is reused as it is, so a later call asking for different privileges does not
  // reopen it.
  if (m_lines.count(device) != 0) {
    return true;
  }
  HLINE line = 0;
  const LONG result =
      lineOpenA(m_app, device, &line, kApiVersion, 0, device,
                monitorOnly ? LINECALLPRIVILEGE_MONITOR : LINECALLPRIVILEGE_OWNER | LINECALLPRIVILEGE_MONITOR,
                LINEMEDIAMODE_INTERACTIVEVOICE, nullptr);
  if (result != 0) {
    PrintError(Error("open " + std::to_string(device), result));
    return false;
  }
  m_lines[device] = line;
  PrintLine(std::string(monitorOnly ? "ok monitor" : "ok open") + " device=" + std::to_string(device) +
            " line=" + std::to_string(line));
  return true;
}

bool Dialer::Dial(DWORD device, const std::string& number) {
  if (!Open(device)) {
    return false;
  }
  // Held through TrackRequest so a LINE_REPLY arriving early waits until the request id is
  // recorded.
  std::lock_guard<std::mutex> placing(m_placing);
  HCALL call = 0;
  const LONG request = lineMakeCallA(m_lines[device], &call, number.c_str(), 0, nullptr);
  // A negative value is an immediate failure; otherwise it is a request id that a later LINE_REPLY
  // reports on.
  if (request < 0) {
    PrintError("error dial: " + DialFailureText(request));
    return false;
  }
  TrackRequest(request, call, m_lines[device]);
  PrintLine("ok dial request=" + std::to_string(request) + " call=" + std::to_string(call) + " number=\"" +
            number + "\"");
  return true;
}

bool Dialer::Pickup(DWORD device, const std::string& number) {
  if (!Open(device)) {
    return false;
  }
  std::lock_guard<std::mutex> placing(m_placing);
  HCALL call = 0;
  const LONG request =
      linePickupA(m_lines[device], 0, &call, number.empty() ? nullptr : number.c_str(), nullptr);
  if (request < 0) {
    PrintError(Error("pickup", request));
    return false;
  }
  TrackRequest(request, call, m_lines[device]);
  PrintLine("ok pickup request=" + std::to_string(request) + " call=" + std::to_string(call) + " number=\"" +
            number + "\"");
  return true;
}

// A call named by a command leaves the unnamed set, so it is no longer released on idle and Hangup
// must give it back.
void Dialer::NoteNamed(HCALL call) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_unnamed.erase(call);
}

// Forgets all state of an unnamed call but records it as m_lastReleased, so waiting for idle and a
// later hangup still succeed; the handle is deallocated after the lock is dropped.
void Dialer::ReleaseIfUnnamed(HCALL call) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_unnamed.count(call) == 0) return;
    ForgetLocked(call);
    m_lastReleased = call;
  }
  lineDeallocateCall(call);
}

// Caller must hold m_mutex.
void Dialer::ForgetLocked(HCALL call) {
  m_calls.erase(call);
  m_dialFailed.erase(call);
  m_connected.erase(call);
  m_disconnectMode.erase(call);
  m_unnamed.erase(call);
}

void Dialer::TrackRequest(LONG request, HCALL call, HLINE line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // emplace leaves a state that an event recorded first in place.
  m_calls.emplace(call, 0);
  m_latestCall = call;
  // Keyed by the request id as a DWORD, the form LINE_REPLY carries in dwParam1.
  m_dialRequests[static_cast<DWORD>(request)] = {call, line};
}

HCALL Dialer::LatestCall() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_latestCall;
}

bool Dialer::Request(const std::string& what, HCALL call) {
  if (call == 0) {
    call = LatestCall();
  }
  NoteNamed(call);
  // A word matching none of the requests keeps this code and fails; a result of zero or above is a
  // request id and counts as success.
  LONG request = LINEERR_OPERATIONUNAVAIL;
  if (what == "answer") request = lineAnswer(call, nullptr, 0);
  if (what == "accept") request = lineAccept(call, nullptr, 0);
  if (what == "drop") request = lineDrop(call, nullptr, 0);
  if (what == "hold") request = lineHold(call);
  if (what == "unhold") request = lineUnhold(call);
  if (request < 0) {
    PrintError(Error(what, request));
    return false;
  }
  PrintLine("ok " + what + " request=" + std::to_string(request) + " call=" + std::to_string(call));
  return true;
}

bool Dialer::SetPrivilege(HCALL call, DWORD privilege) {
  if (call == 0) {
    call = LatestCall();
  }
  NoteNamed(call);
  // Only exactly the owner privilege is labelled own; any other value is reported as unown.
  const std::string what = privilege == LINECALLPRIVILEGE_OWNER ? "own" : "unown";
  const LONG result = lineSetCallPrivilege(call, privilege);
  if (result != 0) {
    PrintError(Error(what, result));
    return false;
  }
  PrintLine("ok " + what + " call=" + std::to_string(call));
  return true;
}

bool Dialer::WaitForState(HCALL call, DWORD state, unsigned timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  bool reached = false;
  // With call 0 the target is looked up on each wake, so a newer latest call becomes the target.
  // Waiting also ends on interrupt or a recorded dial failure, yet then returns false: after a
  // dial whose reply failed, waiting for connected returns false and DialFailure gives the reason.
  m_callChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    const HCALL target = call != 0 ? call : m_latestCall;
    auto it = m_calls.find(target);
    reached =
        it != m_calls.end() ? it->second == state : state == LINECALLSTATE_IDLE && target == m_lastReleased;
    return reached || m_interrupted || m_dialFailed.count(target) != 0;
  });
  return reached;
}

std::string Dialer::DialFailure(HCALL call) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto failed = m_dialFailed.find(call != 0 ? call : m_latestCall);
  return failed != m_dialFailed.end() ? failed->second : std::string();
}

std::string Dialer::NotConnectedReason(HCALL call) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const HCALL target = call != 0 ? call : m_latestCall;
  // Once connected, no reason is given; no disconnect seen means time ran out, a disconnect mode
  // of unavailable means unreachable, and any other mode means the call ended unanswered.
  if (m_connected.count(target) != 0) return "";
  const auto mode = m_disconnectMode.find(target);
  if (mode == m_disconnectMode.end()) return "the call was not answered in time";
  return mode->second == LINEDISCONNECTMODE_UNAVAIL ? "the number could not be reached"
                                                    : "the call ended before it was answered";
}

void Dialer::Sleep(unsigned timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Ends early only on interrupt; call events wake it but the predicate sends it back to waiting.
  m_callChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_interrupted.load(); });
}

void Dialer::Interrupt() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the lock so a waiter between testing its predicate and blocking cannot miss the
    // wake.
    m_interrupted = true;
  }
  m_callChanged.notify_all();
}

bool Dialer::Hangup(HCALL call) {
  if (call == 0) {
    call = LatestCall();
  }
  NoteNamed(call);
  bool idle = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An automatically released call no longer has a handle; reporting success keeps hangup
    // harmless for it.
    if (call == m_lastReleased && m_calls.count(call) == 0) {
      // It ended unnamed and was given back already: nothing is left to do.
      PrintLine("ok hangup call=" + std::to_string(call));
      return true;
    }
    auto it = m_calls.find(call);
    idle = it != m_calls.end() && it->second == LINECALLSTATE_IDLE;
  }
  // A call not tracked at all is also treated as not idle and dropped; after the drop it gets up
  // to 5000 ms to become idle before being deallocated.
  if (!idle) {
    if (!Request("drop", call)) {
      return false;
    }
    if (!WaitForState(call, LINECALLSTATE_IDLE, 5000)) {
      PrintError("error hangup: call " + std::to_string(call) + " did not become idle");
      return false;
    }
  }
  const LONG result = lineDeallocateCall(call);
  if (result != 0) {
    PrintError(Error("hangup", result));
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ForgetLocked(call);
  }
  PrintLine("ok hangup call=" + std::to_string(call));
  return true;
}

void Dialer::ListCalls() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& [call, state] : m_calls) {
    PrintLine("call " + std::to_string(call) +
              " state=" + (state == 0 ? std::string("-") : telephony::CallStateName(state)));
  }
}

}  // namespace tapictl
