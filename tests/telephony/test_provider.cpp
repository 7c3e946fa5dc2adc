// A telephony provider for the tests: lines that dial, answer, hold and
// drop, raise calls and call states from a thread of their own, declare
// themselves non-reentrant and record every TSPI call they receive.
//
// Controlled by the environment of the process that loads it:
//   TEST_PROVIDER_LOG      file that receives one line per call: "<id> <name>"
//                          ("<id> OVERLAP <name>" when a call arrives while
//                          another is still running)
//   TEST_PROVIDER_LINES    number of lines (default 1)
//   TEST_PROVIDER_LINES_KEY  store key whose "NumLines" gives the number of
//                          lines instead, read at every enumeration; its
//                          "LineNumbers" (numbers apart by spaces) give each
//                          line its own number in place of its position, which
//                          its permanent identifier and name carry
//   TEST_PROVIDER_RING     caller number: an incoming call rings 100 ms after
//                          each line open
//   TEST_PROVIDER_RING_CALLED  called number of the incoming calls (default none)
//   TEST_PROVIDER_LINE_NAME    name of every line (default "Test Line <n> – Süd")
//   TEST_PROVIDER_CHATTER  "1": while a line is open its thread raises
//                          LINE_LINEDEVSTATE every 0.1 ms
//   TEST_PROVIDER_FAIL_INSTALL  "1": the install exports fail
//   TEST_PROVIDER_DIALOG_FILE   file TUISPI_providerGenericDialog writes its data to
//   TEST_PROVIDER_SLOW_ID  permanent provider identifier whose TSPI_lineGetDevCaps
//                          blocks for 1.5 s
//   TEST_PROVIDER_SHUTDOWN_MS  TSPI_providerShutdown blocks this long first and
//                          records "TSPI_providerShutdown returns" at its end
//   TEST_PROVIDER_UNSTATED_VERSION  "1": the first version negotiation (before
//                          init) returns 0 without writing a version
//   TEST_PROVIDER_NO_DELAY  "1": TSPI functions return without their 1 ms pause
//                          (for measurements)
//   TEST_PROVIDER_INFO_FIRST  "1": an incoming call's caller and origin are
//                          announced (LINE_CALLINFO) before its first state
//   TEST_PROVIDER_IDLE_BEFORE_REPLY  "1": a drop reports the call idle before
//                          it completes the drop request, as a phone whose
//                          hang-up overtakes the answer may
// Dialling "*dialog<text>" sends LINE_CREATEDIALOGINSTANCE with <text>;
// dialling "*busy" refuses the request at once with LINEERR_CALLUNAVAIL, as
// answering a call that is not offered does with LINEERR_INVALCALLSTATE;
// dialling "*unreachable" takes the request and completes it with
// LINEERR_CALLUNAVAIL; dialling "*silent" takes the request and leaves it
// uncompleted until a later dial of "*release" completes it (with 0) before
// that dial goes on as any other; dialling "*stall" blocks for 2 s, then
// completes the request with 0 and records "stall returns" before it returns. A call's features follow its state: accept, answer and
// drop while offered, answer and drop once accepted, hold and drop while connected, unhold and drop on hold.
// Only the build "test_provider_unhold.tsp" has TSPI_lineUnhold (it connects
// the call again); the other has none, so a missing function can be tried.
// A picked-up call is connected to the destination at the address asked for.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "platform/text_conversion.h"
#include "telephony/tapi_contract.h"
#include "telephony/var_struct.h"

namespace {

using namespace std::chrono_literals;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

struct TestLine;

struct TestCall {
  TestLine* line = nullptr;
  HTAPICALL htCall = nullptr;
  DWORD state = LINECALLSTATE_IDLE;
  DWORD origin = 0;
  DWORD reason = 0;
  DWORD addressId = 0;
  std::u16string called;
  std::u16string caller;
  std::u16string callerName;
};

struct TestLine {
  DWORD deviceId = 0;
  HTAPILINE htLine = nullptr;
  LINEEVENT eventProc = nullptr;
  std::vector<std::unique_ptr<TestCall>> calls;  // kept until close: TAPI may still name them
  bool open = false;
};

// Process-wide state of the provider (one instance per loaded library).
std::mutex g_mutex;  // guards the line and call objects
// Set by the entries that name the provider; their threads differ (a dialog
// runs on its own), so it is atomic.
std::atomic<DWORD> g_providerId{0};
DWORD g_lineBase = 0;
HPROVIDER g_hProvider = nullptr;
ASYNC_COMPLETION g_completion = nullptr;
std::map<DWORD, std::unique_ptr<TestLine>> g_lines;
std::atomic<int> g_active{0};
std::mutex g_logMutex;
std::vector<DRV_REQUESTID> g_silentRequests;  // taken by "*silent", guarded by g_mutex

void Log(const std::string& text) {
  const std::string path = Env("TEST_PROVIDER_LOG");
  if (path.empty()) {
    return;
  }
  std::lock_guard<std::mutex> lock(g_logMutex);
  std::ofstream(path, std::ios::app) << g_providerId << ' ' << text << '\n';
}

// The line's own number: its position in the list, unless the store names
// the lines (a line taken from the middle moves the ones after it up).
DWORD LineNumber(DWORD dwDeviceID) {
  const DWORD position = dwDeviceID - g_lineBase;
  const std::string key = Env("TEST_PROVIDER_LINES_KEY");
  platform::RegistryValue stored;
  if (key.empty() || platform::RegistryStore(platform::RegistryAccess::kReadOnly)
                             .GetValue(key, "LineNumbers", &stored) != platform::kErrorSuccess) {
    return position;
  }
  std::istringstream numbers(stored.text);
  DWORD number = position;
  for (DWORD i = 0; i <= position && numbers >> number; ++i) {
  }
  return number;
}

// Every TSPI function runs inside a guard: it records the call and notes
// when two calls overlap. The pause widens the window for an overlap.
class Guard {
 public:
  explicit Guard(const char* name) {
    if (g_active.fetch_add(1) != 0) {
      Log(std::string("OVERLAP ") + name);
    }
    Log(name);
    // The pause widens the window in which an overlapping call would show.
    static const bool noDelay = Env("TEST_PROVIDER_NO_DELAY") == "1";
    if (!noDelay) std::this_thread::sleep_for(1ms);
  }
  ~Guard() { g_active.fetch_sub(1); }
};

// The provider's own thread: runs scheduled actions at their time, raising
// events the way a phone link would.
class PhoneThread {
 public:
  void Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
      m_wake.notify_all();
    }
    if (m_thread.joinable()) {
      m_thread.join();
    }
    m_actions.clear();
  }
  void Schedule(std::chrono::milliseconds delay, std::function<void()> action) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_actions.emplace(std::chrono::steady_clock::now() + delay, std::move(action));
    m_wake.notify_all();
  }
  void SetChatter(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chatter = on;
    m_wake.notify_all();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
      if (m_chatter) {
        lock.unlock();
        std::lock_guard<std::mutex> lines(g_mutex);
        for (auto& [id, line] : g_lines) {
          if (line->open) {
            line->eventProc(line->htLine, nullptr, LINE_LINEDEVSTATE, 0x4 /* LINEDEVSTATE_CONNECTED */, 0, 0);
          }
        }
        lock.lock();
      }
      if (!m_actions.empty() && m_actions.begin()->first <= std::chrono::steady_clock::now()) {
        auto action = std::move(m_actions.begin()->second);
        m_actions.erase(m_actions.begin());
        lock.unlock();
        action();
        lock.lock();
        continue;
      }
      if (m_chatter) {
        // A busy link, but not a loop that never lets go of the runtime's
        // lock: its other threads (an application's forwarder) get their
        // turn, as they do with a real line.
        m_wake.wait_for(lock, std::chrono::microseconds(100));
        continue;
      }
      if (m_actions.empty()) {
        m_wake.wait(lock);
      } else {
        m_wake.wait_until(lock, m_actions.begin()->first);
      }
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_actions;
  bool m_stop = false;
  bool m_chatter = false;
  std::thread m_thread;
};

PhoneThread g_phone;

void SetState(TestCall* call, DWORD state) {
  std::lock_guard<std::mutex> lock(g_mutex);
  call->state = state;
  call->line->eventProc(call->line->htLine, call->htCall, LINE_CALLSTATE, state, 0,
                        LINEMEDIAMODE_INTERACTIVEVOICE);
}

void Complete(DRV_REQUESTID id, LONG result) {
  g_completion(id, result);
}

TestLine* LineOf(HDRVLINE hdLine) {
  return reinterpret_cast<TestLine*>(hdLine);
}
TestCall* CallOf(HDRVCALL hdCall) {
  return reinterpret_cast<TestCall*>(hdCall);
}

void RingIncoming(TestLine* line, const std::string& caller) {
  auto call = std::make_unique<TestCall>();
  TestCall* raw = call.get();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!line->open) {
      return;
    }
    raw->line = line;
    raw->origin = LINECALLORIGIN_INBOUND;
    raw->caller = platform::ToUtf16(caller);
    raw->callerName = u"Anrufer Ölmann";
    raw->called = platform::ToUtf16(Env("TEST_PROVIDER_RING_CALLED"));
    line->calls.push_back(std::move(call));
    line->eventProc(line->htLine, nullptr, LINE_NEWCALL, reinterpret_cast<DWORD_PTR>(raw),
                    reinterpret_cast<DWORD_PTR>(&raw->htCall), 0);
    Log(raw->htCall != nullptr ? "newcall-accepted" : "newcall-refused");
    if (Env("TEST_PROVIDER_INFO_FIRST") == "1") {
      line->eventProc(line->htLine, raw->htCall, LINE_CALLINFO, LINECALLINFOSTATE_CALLERID, 0, 0);
      line->eventProc(line->htLine, raw->htCall, LINE_CALLINFO, LINECALLINFOSTATE_ORIGIN, 0, 0);
    }
  }
  SetState(raw, LINECALLSTATE_OFFERING);
  std::lock_guard<std::mutex> lock(g_mutex);
  line->eventProc(line->htLine, raw->htCall, LINE_CALLINFO, LINECALLINFOSTATE_CALLERID, 0, 0);
}

}  // namespace

extern "C" {

LONG TSPI_lineNegotiateTSPIVersion(DWORD dwDeviceID, DWORD dwLowVersion, DWORD dwHighVersion,
                                   LPDWORD lpdwTSPIVersion) {
  Guard guard(dwDeviceID == INITIALIZE_NEGOTIATION ? "TSPI_lineNegotiateTSPIVersion"
                                                   : "TSPI_lineNegotiateTSPIVersion(device)");
  if (dwLowVersion > 0x00020002 || dwHighVersion < 0x00020000) {
    return LINEERR_INCOMPATIBLEAPIVERSION;
  }
  if (dwDeviceID == INITIALIZE_NEGOTIATION && Env("TEST_PROVIDER_UNSTATED_VERSION") == "1") {
    return 0;
  }
  *lpdwTSPIVersion = 0x00020002;
  return 0;
}

LONG TSPI_providerEnumDevices(DWORD dwPermanentProviderID, LPDWORD lpdwNumLines, LPDWORD lpdwNumPhones,
                              HPROVIDER hProvider, LINEEVENT, PHONEEVENT) {
  g_providerId = dwPermanentProviderID;
  Guard guard("TSPI_providerEnumDevices");
  const std::string lines = Env("TEST_PROVIDER_LINES");
  *lpdwNumLines = lines.empty() ? 1 : static_cast<DWORD>(std::atoi(lines.c_str()));
  const std::string key = Env("TEST_PROVIDER_LINES_KEY");
  platform::RegistryValue stored;
  if (!key.empty() &&
      platform::RegistryStore(platform::RegistryAccess::kReadOnly).GetValue(key, "NumLines", &stored) ==
          platform::kErrorSuccess) {
    *lpdwNumLines = stored.dword;
  }
  *lpdwNumPhones = 0;
  g_hProvider = hProvider;
  return 0;
}

LONG TSPI_providerInit(DWORD dwTSPIVersion, DWORD dwPermanentProviderID, DWORD dwLineDeviceIDBase, DWORD,
                       DWORD_PTR, DWORD_PTR, ASYNC_COMPLETION lpfnCompletionProc, LPDWORD lpdwTSPIOptions) {
  Guard guard("TSPI_providerInit");
  char version[16];
  std::snprintf(version, sizeof version, "0x%08X", dwTSPIVersion);
  Log("base " + std::to_string(dwLineDeviceIDBase) + " version " + version);
  g_providerId = dwPermanentProviderID;
  g_lineBase = dwLineDeviceIDBase;
  g_completion = lpfnCompletionProc;
  *lpdwTSPIOptions = LINETSPIOPTION_NONREENTRANT;
  g_phone.Start();
  return 0;
}

LONG TSPI_providerShutdown(DWORD, DWORD) {
  Guard guard("TSPI_providerShutdown");
  const std::string stall = Env("TEST_PROVIDER_SHUTDOWN_MS");
  if (!stall.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(stall)));
  }
  g_phone.Stop();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
    g_silentRequests.clear();
  }
  if (!stall.empty()) {
    Log("TSPI_providerShutdown returns");
  }
  return 0;
}

LONG TSPI_providerInstall(HWND, DWORD dwPermanentProviderID) {
  g_providerId = dwPermanentProviderID;
  Guard guard("TSPI_providerInstall");
  return Env("TEST_PROVIDER_FAIL_INSTALL") == "1" ? LINEERR_OPERATIONFAILED : 0;
}

LONG TUISPI_providerInstall(TUISPIDLLCALLBACK, HWND, DWORD dwPermanentProviderID) {
  g_providerId = dwPermanentProviderID;
  Guard guard("TUISPI_providerInstall");
  return 0;
}

// Records the process it runs in: the configuration belongs to the application's.
LONG TUISPI_providerConfig(TUISPIDLLCALLBACK, HWND, DWORD dwPermanentProviderID) {
  g_providerId = dwPermanentProviderID;
  Log("TUISPI_providerConfig in process " + std::to_string(getpid()));
  return 0;
}

LONG TSPI_providerRemove(HWND, DWORD dwPermanentProviderID) {
  g_providerId = dwPermanentProviderID;
  Guard guard("TSPI_providerRemove");
  return 0;
}

LONG TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD, LINEEVENT lpfnEventProc) {
  Guard guard("TSPI_lineOpen");
  TestLine* raw = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto line = std::make_unique<TestLine>();
    line->deviceId = dwDeviceID;
    line->htLine = htLine;
    line->eventProc = lpfnEventProc;
    line->open = true;
    raw = line.get();
    g_lines[dwDeviceID] = std::move(line);
  }
  *lphdLine = reinterpret_cast<HDRVLINE>(raw);
  const std::string ring = Env("TEST_PROVIDER_RING");
  if (!ring.empty()) {
    g_phone.Schedule(100ms, [raw, ring] { RingIncoming(raw, ring); });
  }
  if (Env("TEST_PROVIDER_CHATTER") == "1") {
    g_phone.SetChatter(true);
  }
  return 0;
}

LONG TSPI_lineClose(HDRVLINE hdLine) {
  Guard guard("TSPI_lineClose");
  g_phone.SetChatter(false);
  std::lock_guard<std::mutex> lock(g_mutex);
  LineOf(hdLine)->open = false;
  return 0;
}

LONG TSPI_lineCloseCall(HDRVCALL) {
  Guard guard("TSPI_lineCloseCall");
  return 0;
}

LONG TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall, LPHDRVCALL lphdCall,
                       LPCWSTR lpszDestAddress, DWORD, const LINECALLPARAMS*) {
  Guard guard("TSPI_lineMakeCall");
  TestLine* line = LineOf(hdLine);
  const std::u16string destination = lpszDestAddress != nullptr ? lpszDestAddress : u"";
  const std::string text = platform::ToSingleByte(destination);
  Log("dial " + text);
  if (text == "*busy") {
    return LINEERR_CALLUNAVAIL;
  }
  if (text == "*unreachable") {
    g_phone.Schedule(10ms, [dwRequestID] { Complete(dwRequestID, LINEERR_CALLUNAVAIL); });
    return static_cast<LONG>(dwRequestID);
  }
  if (text == "*stall") {
    std::this_thread::sleep_for(2s);
    Complete(dwRequestID, 0);
    Log("stall returns");
    return static_cast<LONG>(dwRequestID);
  }
  if (text == "*release") {
    std::vector<DRV_REQUESTID> late;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      late.swap(g_silentRequests);
    }
    for (DRV_REQUESTID id : late) Complete(id, 0);
  }
  auto call = std::make_unique<TestCall>();
  TestCall* raw = call.get();
  raw->line = line;
  raw->htCall = htCall;
  raw->origin = LINECALLORIGIN_OUTBOUND;
  raw->called = destination;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    line->calls.push_back(std::move(call));
  }
  *lphdCall = reinterpret_cast<HDRVCALL>(raw);
  if (text == "*silent") {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_silentRequests.push_back(dwRequestID);
    return static_cast<LONG>(dwRequestID);
  }
  if (text.rfind("*dialog", 0) == 0) {
    const std::string data = text.substr(7);
    g_phone.Schedule(10ms, [dwRequestID, data] {
      static const std::u16string library = u"test_provider.tsp";
      TUISPICREATEDIALOGINSTANCEPARAMS params{dwRequestID,
                                              reinterpret_cast<HDRVDIALOGINSTANCE>(0x1234),
                                              nullptr,
                                              library.c_str(),
                                              const_cast<char*>(data.c_str()),
                                              static_cast<DWORD>(data.size() + 1)};
      std::lock_guard<std::mutex> lock(g_mutex);
      for (auto& [id, l] : g_lines) {
        l->eventProc(reinterpret_cast<HTAPILINE>(g_hProvider), nullptr, LINE_CREATEDIALOGINSTANCE,
                     reinterpret_cast<DWORD_PTR>(&params), 0, 0);
        Log(params.htDlgInst != nullptr ? "dialog-instance-given" : "dialog-instance-missing");
        break;
      }
    });
  }
  g_phone.Schedule(10ms, [dwRequestID, raw] {
    Complete(dwRequestID, 0);
    SetState(raw, LINECALLSTATE_DIALING);
  });
  g_phone.Schedule(40ms, [raw] { SetState(raw, LINECALLSTATE_PROCEEDING); });
  g_phone.Schedule(80ms, [raw] { SetState(raw, LINECALLSTATE_CONNECTED); });
  return static_cast<LONG>(dwRequestID);
}

LONG TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD) {
  Guard guard("TSPI_lineDrop");
  TestCall* call = CallOf(hdCall);
  const bool idleFirst = Env("TEST_PROVIDER_IDLE_BEFORE_REPLY") == "1";
  g_phone.Schedule(5ms, [dwRequestID, call, idleFirst] {
    if (!idleFirst) Complete(dwRequestID, 0);
    SetState(call, LINECALLSTATE_DISCONNECTED);
    SetState(call, LINECALLSTATE_IDLE);
    if (idleFirst) Complete(dwRequestID, 0);
  });
  return static_cast<LONG>(dwRequestID);
}

LONG TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD) {
  Guard guard("TSPI_lineAnswer");
  TestCall* call = CallOf(hdCall);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (call->state != LINECALLSTATE_OFFERING && call->state != LINECALLSTATE_ACCEPTED) {
      return LINEERR_INVALCALLSTATE;
    }
  }
  g_phone.Schedule(5ms, [dwRequestID, call] {
    Complete(dwRequestID, 0);
    SetState(call, LINECALLSTATE_CONNECTED);
  });
  return static_cast<LONG>(dwRequestID);
}

LONG TSPI_lineAccept(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD) {
  Guard guard("TSPI_lineAccept");
  TestCall* call = CallOf(hdCall);
  g_phone.Schedule(5ms, [dwRequestID, call] {
    Complete(dwRequestID, 0);
    SetState(call, LINECALLSTATE_ACCEPTED);
  });
  return static_cast<LONG>(dwRequestID);
}

LONG TSPI_linePickup(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID, HTAPICALL htCall,
                     LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress, LPCWSTR) {
  Guard guard("TSPI_linePickup");
  auto call = std::make_unique<TestCall>();
  TestCall* raw = call.get();
  raw->line = LineOf(hdLine);
  raw->htCall = htCall;
  raw->origin = LINECALLORIGIN_INBOUND;
  raw->reason = LINECALLREASON_PICKUP;
  raw->addressId = dwAddressID;
  raw->caller = lpszDestAddress != nullptr ? lpszDestAddress : u"";
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    raw->line->calls.push_back(std::move(call));
  }
  *lphdCall = reinterpret_cast<HDRVCALL>(raw);
  g_phone.Schedule(10ms, [dwRequestID, raw] {
    Complete(dwRequestID, 0);
    SetState(raw, LINECALLSTATE_CONNECTED);
  });
  return static_cast<LONG>(dwRequestID);
}

LONG TSPI_lineGetCallAddressID(HDRVCALL hdCall, LPDWORD lpdwAddressID) {
  Guard guard("TSPI_lineGetCallAddressID");
  std::lock_guard<std::mutex> lock(g_mutex);
  *lpdwAddressID = CallOf(hdCall)->addressId;
  return 0;
}

// Completes before it returns, as some providers do.
LONG TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  Guard guard("TSPI_lineHold");
  Complete(dwRequestID, 0);
  SetState(CallOf(hdCall), LINECALLSTATE_ONHOLD);
  return static_cast<LONG>(dwRequestID);
}

#ifdef TEST_PROVIDER_UNHOLD
LONG TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  Guard guard("TSPI_lineUnhold");
  TestCall* call = CallOf(hdCall);
  g_phone.Schedule(5ms, [dwRequestID, call] {
    Complete(dwRequestID, 0);
    SetState(call, LINECALLSTATE_CONNECTED);
  });
  return static_cast<LONG>(dwRequestID);
}

#endif  // TEST_PROVIDER_UNHOLD

LONG TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD, DWORD, LINEDEVCAPS* lpLineDevCaps) {
  Guard guard("TSPI_lineGetDevCaps");
  if (Env("TEST_PROVIDER_SLOW_ID") == std::to_string(g_providerId.load())) {
    std::this_thread::sleep_for(1500ms);
  }
  telephony::AppendVarString(lpLineDevCaps, &lpLineDevCaps->dwProviderInfoSize,
                             &lpLineDevCaps->dwProviderInfoOffset, u"Zentavrix Test Provider");
  const std::string nameSetting = Env("TEST_PROVIDER_LINE_NAME");
  const std::u16string name =
      !nameSetting.empty()
          ? platform::ToUtf16(nameSetting)
          : u"Test Line " + platform::ToUtf16(std::to_string(LineNumber(dwDeviceID))) + u" – Süd";
  telephony::AppendVarString(lpLineDevCaps, &lpLineDevCaps->dwLineNameSize, &lpLineDevCaps->dwLineNameOffset,
                             name);
  lpLineDevCaps->dwPermanentLineID = (g_providerId.load() << 16) | LineNumber(dwDeviceID);
  lpLineDevCaps->dwStringFormat = STRINGFORMAT_UNICODE;
  lpLineDevCaps->dwNumAddresses = 1;
  lpLineDevCaps->dwMaxNumActiveCalls = 1;
  lpLineDevCaps->dwLineFeatures = LINEFEATURE_MAKECALL;
  return 0;
}

LONG TSPI_lineGetCallInfo(HDRVCALL hdCall, LINECALLINFO* lpCallInfo) {
  Guard guard("TSPI_lineGetCallInfo");
  std::lock_guard<std::mutex> lock(g_mutex);
  TestCall* call = CallOf(hdCall);
  telephony::AppendVarString(lpCallInfo, &lpCallInfo->dwCalledIDSize, &lpCallInfo->dwCalledIDOffset,
                             call->called);
  telephony::AppendVarString(lpCallInfo, &lpCallInfo->dwCallerIDSize, &lpCallInfo->dwCallerIDOffset,
                             call->caller);
  telephony::AppendVarString(lpCallInfo, &lpCallInfo->dwCallerIDNameSize, &lpCallInfo->dwCallerIDNameOffset,
                             call->callerName);
  lpCallInfo->dwOrigin = call->origin;
  lpCallInfo->dwReason = call->reason;
  lpCallInfo->dwBearerMode = LINEBEARERMODE_VOICE;
  lpCallInfo->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
  return 0;
}

LONG TSPI_lineGetCallStatus(HDRVCALL hdCall, LINECALLSTATUS* lpCallStatus) {
  Guard guard("TSPI_lineGetCallStatus");
  std::lock_guard<std::mutex> lock(g_mutex);
  TestCall* call = CallOf(hdCall);
  lpCallStatus->dwCallState = call->state;
  switch (call->state) {
    case LINECALLSTATE_OFFERING:
      lpCallStatus->dwCallFeatures = LINECALLFEATURE_ACCEPT | LINECALLFEATURE_ANSWER | LINECALLFEATURE_DROP;
      break;
    case LINECALLSTATE_ACCEPTED:
      lpCallStatus->dwCallFeatures = LINECALLFEATURE_ANSWER | LINECALLFEATURE_DROP;
      break;
    case LINECALLSTATE_CONNECTED:
      lpCallStatus->dwCallFeatures = LINECALLFEATURE_HOLD | LINECALLFEATURE_DROP;
      break;
    case LINECALLSTATE_ONHOLD:
      lpCallStatus->dwCallFeatures = LINECALLFEATURE_UNHOLD | LINECALLFEATURE_DROP;
      break;
    default:
      lpCallStatus->dwCallFeatures = LINECALLFEATURE_DROP;
      break;
  }
  return 0;
}

LONG TUISPI_providerGenericDialog(TUISPIDLLCALLBACK, HTAPIDIALOGINSTANCE, LPVOID lpParams, DWORD dwSize,
                                  HANDLE hEvent) {
  TapiSetEvent(hEvent);
  Log("TUISPI_providerGenericDialog in process " + std::to_string(getpid()));
  const std::string path = Env("TEST_PROVIDER_DIALOG_FILE");
  if (!path.empty() && lpParams != nullptr) {
    std::ofstream(path) << std::string(static_cast<const char*>(lpParams),
                                       strnlen(static_cast<const char*>(lpParams), dwSize));
  }
  return 0;
}

LONG TSPI_providerFreeDialogInstance(HDRVDIALOGINSTANCE hdDlgInst) {
  Guard guard(hdDlgInst == reinterpret_cast<HDRVDIALOGINSTANCE>(0x1234)
                  ? "TSPI_providerFreeDialogInstance"
                  : "TSPI_providerFreeDialogInstance(wrong)");
  return 0;
}

}  // extern "C"
