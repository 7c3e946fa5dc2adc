#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/trace_log.h"
#include "platform/guid.h"
#include "service/records/call_action_info.h"
#include "service/records/call_action_result_info.h"
#include "service/records/number_translator.h"
#include "service/records/server_configuration_store.h"
#include "service/records/tapi_code_texts.h"
#include "service/tapi/action_refusal.h"
#include "service/tapi/call_status_reader.h"
#include "service/tapi/pending_line_requests.h"
#include "service/tapi/tapi_address_dispatcher.h"
#include "service/tapi/tapi_call.h"
#include "telephony/tapi_application.h"

// One telephony line of the host, opened by the service as an application of
// the telephony runtime. Opens and closes the line by its settings in the
// service configuration, keeps the line's calls, carries out the clients'
// call actions, turns the line's messages into call records with translated
// numbers and reports call states and action results to its dispatcher `T`
// (ITapiAddressDispatcher or a class with the same three operations).
//
// `dispatcher` and `configuration` must outlive the address. Line operations
// run on one thread (the layer's telephony event thread); another thread may
// in addition open, close, refresh, dump and list the calls: the call list
// has its own lock. The address is the line's callback instance, so messages
// of the runtime whose dwCallbackInstance is this object belong to it.
template <class T>
class CTapiAddressImpl {
 public:
  // The name under which the suite's own agent provider presents its line;
  // the service never opens it, or it would serve its own clients' line.
  static constexpr const char* kAgentLineName = "Zentavrix Kestavon";
  // Actions one line may have started and not yet seen completed; more are
  // refused with LINEERR_RESOURCEUNAVAIL rather than queued without end.
  static constexpr std::size_t kMaxPendingRequests = 64;
  // A completion that has not come after this long is not waited for: the
  // client gets LINEERR_OPERATIONFAILED and a late completion is ignored.
  static constexpr std::chrono::seconds kReplyTimeout{60};

  CTapiAddressImpl(T* dispatcher, CServerConfigurationStore& configuration, HLINEAPP hLineApp, DWORD deviceId)
      : m_dispatcher(dispatcher),
        m_configuration(configuration),
        m_hLineApp(hLineApp),
        m_deviceId(deviceId) {}
  ~CTapiAddressImpl() = default;
  CTapiAddressImpl(const CTapiAddressImpl&) = delete;
  CTapiAddressImpl& operator=(const CTapiAddressImpl&) = delete;

  DWORD getAddressID() const { return m_deviceId; }
  const std::string& getName() const { return m_name; }
  HLINE getLineHandle() const { return m_hLine; }
  LONG getLastResult() const { return m_lastResult; }

  // Opens the line if its settings allow it; false (traced) when it is the
  // agent's line, inactive, or the runtime refuses.
  bool OpenLine() {
    FunctionTrace trace("CTapiAddressImpl::OpenLine()");
    m_name = "UnknownLine";
    DWORD version = 0;
    LINEEXTENSIONID extension{};
    LONG result =
        lineNegotiateAPIVersion(m_hLineApp, m_deviceId, 0x00020000, 0x00020002, &version, &extension);
    if (result != 0) {
      TraceStream(ERROR) << "LineID: " << m_deviceId << ", Error 0x" << std::hex << result << std::dec << " "
                         << LineErrorText(result) << std::endl;
      return false;
    }
    if (!ReadLineName(version)) {
      return false;
    }
    if (m_name == kAgentLineName) {
      TraceStream(INFO) << m_name << ": that's me => ignoring this Address" << std::endl;
      return false;
    }
    DWORD privileges = 0;
    {
      auto lock = m_configuration.lock();
      CAddressSettings& settings = m_configuration.configuration().registerAddress(m_name);
      settings.AddressName.set(m_name);
      settings.AddressCurrentlyInstalled.set(true);
      settings.TAPIAddressIDInfo.set(std::to_string(m_deviceId));
      if (!settings.LineActive.get()) {
        TraceStream(INFO) << "Line inactive: " << m_name << std::endl;
        settings.LineOpen.set(false);
        return false;
      }
      if (settings.LineMonitor.get()) privileges |= LINECALLPRIVILEGE_MONITOR;
      if (settings.LineOwner.get()) privileges |= LINECALLPRIVILEGE_OWNER;
    }
    TraceStream(INFO) << "Privileges: " << PrivilegeNames(privileges) << std::endl;
    TraceStream(INFO) << "Opening Line: " << m_name << std::endl;
    result = lineOpenA(m_hLineApp, m_deviceId, &m_hLine, 0x00020000, 0, reinterpret_cast<DWORD_PTR>(this),
                       privileges, m_mediaModes, nullptr);
    auto lock = m_configuration.lock();
    CAddressSettings* settings = m_configuration.configuration().getAddressQuiet(m_name);
    if (result != 0) {
      TraceStream(ERROR) << "Error: 0x" << std::hex << result << std::dec << " " << LineErrorText(result)
                         << std::endl;
      m_hLine = 0;
      if (settings != nullptr) settings->LineOwner.set(false);
      return false;
    }
    TraceStream(INFO) << "Open Line successful: " << m_name << std::endl;
    if (settings != nullptr) settings->LineOpen.set(true);
    lock.unlock();
    InitTranslator();
    if (m_dispatcher != nullptr) m_dispatcher->OnLineOpen(*this);
    return true;
  }

  // Reports every call as idle, forgets it and closes the line. Actions
  // still awaiting their completion fail: none will come once closed.
  void CloseLine() {
    FunctionTrace trace("CTapiAddressImpl::CloseLine()");
    TraceStream(INFO) << "LineName: " << m_name << std::endl;
    {
      std::lock_guard lock(m_callsMutex);
      for (auto& call : m_calls) {
        call->stateInfo.LineCallState.set(LINECALLSTATE_IDLE);
        if (m_dispatcher != nullptr) m_dispatcher->OnCallStateEvent(*this, *call);
      }
      m_calls.clear();
      for (const auto& entry : m_pending.TakeAll()) ReportCompletion(entry, LINEERR_OPERATIONFAILED);
    }
    TraceStream(INFO) << "Closing line" << std::endl;
    const LONG result = lineClose(m_hLine);
    m_hLine = 0;
    if (result == 0) {
      TraceStream(INFO) << "Line closed successfully" << std::endl;
    } else {
      TraceStream(ERROR) << "Error: " << LineErrorText(result) << std::endl;
    }
  }

  void DropAllCalls() {
    FunctionTrace trace("CTapiAddressImpl::DropAllCalls()");
    std::lock_guard lock(m_callsMutex);
    for (auto& call : m_calls) {
      TraceStream(INFO) << "CallID: " << call->stateInfo.CallID.get() << std::endl;
      lineDrop(call->hCall, nullptr, 0);
    }
  }

  // Call actions. Each reports its failure (a missing call, a missing
  // feature, a refusal of the runtime) as a CCallActionResultInfo with the
  // LINEERR_ code, and its completion once the LINE_REPLY arrives.
  CTapiCall* MakeCall(CCallActionInfo& request) { return RunAction(Action::MakeCall, request, false); }
  void Drop(CCallActionInfo& request) { RunAction(Action::Drop, request, false); }
  // `local`: the service's own accept of an offered call; no result is sent.
  void Accept(CCallActionInfo& request, bool local) { RunAction(Action::Accept, request, local); }
  void Answer(CCallActionInfo& request) { RunAction(Action::Answer, request, false); }
  void Hold(CCallActionInfo& request) { RunAction(Action::Hold, request, false); }
  void Unhold(CCallActionInfo& request) { RunAction(Action::Unhold, request, false); }
  void Pickup(CCallActionInfo& request) { RunAction(Action::Pickup, request, false); }

  // Releases the call's handle and forgets it. Answered at once: Error 0,
  // or LINEERR_OPERATIONUNAVAIL when the line has no such call.
  void CloseCall(CCallActionInfo& request) {
    FunctionTrace trace("CTapiAddressImpl::CloseCall()");
    std::lock_guard lock(m_callsMutex);
    const std::string callId = request.CallID.get();
    if (!isCallExisting(callId)) {
      TraceStream(WARNING) << "Call not existig!" << std::endl;
      ReportFailure(request, LINEERR_OPERATIONUNAVAIL, false);
      return;
    }
    CloseCallRecord(getCall(callId));
    if (m_dispatcher == nullptr) return;
    CCallActionResultInfo result;
    FillDone(request, result);
    result.AddressID.set(static_cast<std::int32_t>(m_deviceId));
    result.AddressName.set(m_name);
    m_dispatcher->OnCallActionResultEvent(*this, result);
  }

  // Gives up on the actions started before `now` less kReplyTimeout: their
  // clients get LINEERR_OPERATIONFAILED. Runs on the line's thread.
  void ExpirePendingRequests(CPendingLineRequests::Clock::time_point now) {
    std::lock_guard lock(m_callsMutex);
    for (const auto& entry : m_pending.TakeStartedBefore(now - kReplyTimeout)) {
      TraceStream(WARNING) << "LINE_REPLY: no completion for RequestID: " << entry.requestNumber
                           << ", giving up" << std::endl;
      ReportCompletion(entry, LINEERR_OPERATIONFAILED);
    }
  }
  // Actions started and not yet completed (for the tests: it must fall
  // back to 0 however many calls were handled).
  std::size_t PendingRequestCount() {
    std::lock_guard lock(m_callsMutex);
    return m_pending.Size();
  }

  // One telephony message of this line (see the class comment).
  void HandleAddressEvent(DWORD message, DWORD device, DWORD_PTR callbackInstance, DWORD_PTR param1,
                          DWORD_PTR param2, DWORD_PTR param3) {
    FunctionTrace trace("CTapiAddressImpl::HandleAddressEvent()");
    const LINEMESSAGE text{device, message, callbackInstance, param1, param2, param3};
    TraceStream(TAPI) << m_name << ": device: " << device << ", message: " << message << ", param1: 0x"
                      << std::hex << param1 << ", param2: 0x" << param2 << ", param3: 0x" << param3
                      << std::dec << " " << LineMessageText(text) << std::endl;
    switch (message) {
      case LINE_CALLSTATE:
        OnCallState(static_cast<HCALL>(device), static_cast<DWORD>(param1), param3);
        break;
      case LINE_CALLINFO:
        OnCallInfo(static_cast<HCALL>(device), static_cast<DWORD>(param1));
        break;
      case LINE_REPLY:
        OnReply(static_cast<LONG>(param1), static_cast<LONG>(param2));
        break;
      case LINE_APPNEWCALL:
        OnAppNewCall(static_cast<HCALL>(param2), static_cast<DWORD>(param3));
        break;
      default:
        break;
    }
    std::size_t count = 0;
    {
      std::lock_guard lock(m_callsMutex);
      count = m_calls.size();
    }
    if (s_lastCallCount.exchange(count) != count) {
      TraceStream(INFO) << "New Call-count: " << count << std::endl;
      DumpActiveCalls();
    }
  }

  // The record of the call with handle `hCall`, created (with a new GUID
  // CallID) when there is none. Valid until the call is removed.
  CTapiCall& getCall(HCALL hCall) {
    std::lock_guard lock(m_callsMutex);
    for (auto& call : m_calls) {
      if (call->hCall == hCall) return *call;
    }
    CTapiCall& call = NewCall(platform::NewGuidText());
    call.hCall = hCall;
    TraceStream(INFO) << "NewCall: " << m_name << " " << call.stateInfo.CallID.get() << std::endl;
    return call;
  }

  // The record of the call `callId`, created with that CallID when missing.
  CTapiCall& getCall(const std::string& callId) {
    std::lock_guard lock(m_callsMutex);
    for (auto& call : m_calls) {
      if (call->stateInfo.CallID.get() == callId) return *call;
    }
    return NewCall(callId);
  }

  CTapiCall* getCallByPendingRequest(LONG requestId) {
    std::lock_guard lock(m_callsMutex);
    for (auto& call : m_calls) {
      if (call->pendingRequestId == requestId) return call.get();
    }
    return nullptr;
  }

  bool isCallExisting(const std::string& callId) {
    std::lock_guard lock(m_callsMutex);
    return std::any_of(m_calls.begin(), m_calls.end(),
                       [&](const auto& call) { return call->stateInfo.CallID.get() == callId; });
  }
  bool isCallExisting(HCALL hCall) {
    std::lock_guard lock(m_callsMutex);
    return std::any_of(m_calls.begin(), m_calls.end(),
                       [&](const auto& call) { return call->hCall == hCall; });
  }

  // Takes `call` out of the list and destroys it.
  void removeCall(CTapiCall& call) {
    std::lock_guard lock(m_callsMutex);
    const auto found =
        std::find_if(m_calls.begin(), m_calls.end(), [&](const auto& c) { return c.get() == &call; });
    if (found == m_calls.end()) {
      // Not ours: the record is someone else's to destroy, so it is left
      // alone rather than freed twice.
      TraceStream(ERROR) << "ERROR: CallID " << call.stateInfo.CallID.get() << " not found!" << std::endl;
      return;
    }
    m_calls.erase(found);
  }

  // Reads the call's information and status into its record and translates
  // its numbers; false (traced) when they cannot be read.
  bool UpdateCallState(CTapiCall& call, HCALL hCall) {
    if (hCall == 0) {
      TraceStream(ERROR) << "Wrong Call-Handle!" << std::endl;
      return false;
    }
    if (!ReadCallStatus(hCall, call.stateInfo)) {
      return false;
    }
    TraceStream(DEBUG) << "CallStateMode: " << call.stateInfo.LineCallStateMode.get() << std::endl;
    const std::string rawCaller = call.stateInfo.CallerID.get();
    TranslateCallInfo(call.stateInfo);
    call.callerTranslation.Apply(rawCaller, call.stateInfo.CallerID);
    return true;
  }

  // Reports every call whose state can be read.
  void SendCallStateInfo() {
    std::lock_guard lock(m_callsMutex);
    for (auto& call : m_calls) {
      if (call->hCall != 0 && UpdateCallState(*call, call->hCall) && m_dispatcher != nullptr) {
        m_dispatcher->OnCallStateEvent(*this, *call);
      }
    }
  }

  // Reads every call again; traces those whose state is lost.
  void RefreshCallStateInfo() {
    std::lock_guard lock(m_callsMutex);
    for (auto& call : m_calls) {
      if (!UpdateCallState(*call, call->hCall)) {
        TraceStream(WARNING) << "Lost Call found: " << call->stateInfo.CallID.get() << std::endl;
      }
    }
  }

  // Takes the line's rules from its settings, so edits apply to the next event.
  void InitTranslator() {
    auto lock = m_configuration.lock();
    CAddressSettings* settings = m_configuration.configuration().getAddressQuiet(m_name);
    if (settings != nullptr) {
      m_translator.setRuleSet(settings->TranslationRuleSet);
    }
  }

  void TranslateCallInfo(CCallStateInfo& info) {
    InitTranslator();
    m_translator.translateCall(info);
  }

  // Asks for the owner privilege on the call, so a monitored call can be acted on.
  void setPriviledgeOwnerMonitor(CTapiCall& call) {
    const LONG result = lineSetCallPrivilege(call.hCall, LINECALLPRIVILEGE_OWNER);
    if (result == 0) {
      TraceStream(DEBUG) << "Result: Success" << std::endl;
    } else {
      TraceStream(WARNING) << "Result: " << LineErrorText(result) << std::endl;
    }
  }

  void DumpActiveCalls() {
    std::lock_guard lock(m_callsMutex);
    TraceStream(INFO) << "Current Call-count: " << m_calls.size() << std::endl;
    for (auto& call : m_calls) {
      const CCallStateInfo& info = call->stateInfo;
      TraceStream(INFO) << "CallID: " << info.CallID.get() << ", State: " << info.LineCallState.getText()
                        << ", CallerID: " << info.CallerID.get() << ", CalledID: " << info.CalledID.get()
                        << std::endl;
    }
  }

  // A copy of every call's record, in creation order (for listings).
  std::list<CTapiCall> CallsSnapshot() {
    std::lock_guard lock(m_callsMutex);
    std::list<CTapiCall> copy;
    for (auto& call : m_calls) {
      CTapiCall& entry = copy.emplace_back();
      entry.hCall = call->hCall;
      entry.pendingRequestId = call->pendingRequestId;
      entry.stateInfo.copyFrom(call->stateInfo);
    }
    return copy;
  }

 private:
  enum class Action { MakeCall, Drop, Accept, Answer, Hold, Unhold, Pickup };

  static constexpr int kHandleWaits = 100;
  static constexpr auto kHandleWaitStep = std::chrono::milliseconds(30);
  static constexpr DWORD kDevCapsStartSize = 2316;

  static const char* ActionName(Action action) {
    switch (action) {
      case Action::MakeCall:
        return "MakeCall";
      case Action::Drop:
        return "lineDrop";
      case Action::Accept:
        return "lineAccept";
      case Action::Answer:
        return "lineAnswer";
      case Action::Hold:
        return "lineHold";
      case Action::Unhold:
        return "lineUnhold";
      case Action::Pickup:
        return "Pickup";
    }
    return "";
  }

  static std::string PrivilegeNames(DWORD privileges) {
    std::string names;
    if ((privileges & LINECALLPRIVILEGE_MONITOR) != 0) names += "LINECALLPRIVILEGE_MONITOR ";
    if ((privileges & LINECALLPRIVILEGE_OWNER) != 0) names += "LINECALLPRIVILEGE_OWNER ";
    return names.empty() ? "0" : names;
  }

  // The feature of the call's last status that the action needs, or null
  // when the action creates its call.
  static const xmls::xBool* RequiredFeature(Action action, const CCallStateInfo& info) {
    switch (action) {
      case Action::Drop:
        return &info.CallFeature_Drop;
      case Action::Accept:
        return &info.CallFeature_Accept;
      case Action::Answer:
        return &info.CallFeature_Answer;
      case Action::Hold:
        return &info.CallFeature_Hold;
      case Action::Unhold:
        return &info.CallFeature_Unhold;
      default:
        return nullptr;
    }
  }

  bool ReadLineName(DWORD version) {
    std::vector<std::uint64_t> buffer;
    DWORD size = kDevCapsStartSize;
    for (;;) {
      buffer.assign((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
      auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
      caps->dwTotalSize = size;
      const LONG result = lineGetDevCapsA(m_hLineApp, m_deviceId, version, 0, caps);
      if (result != 0) {
        TraceStream(ERROR) << "lineGetDevCaps() failed: 0x" << std::hex << result << std::dec << std::endl;
        return false;
      }
      if (caps->dwNeededSize <= caps->dwTotalSize) {
        m_name = VarText(caps, caps->dwTotalSize, caps->dwLineNameOffset, caps->dwLineNameSize);
        return true;
      }
      TraceStream(DEBUG) << "lineGetDevCaps(): Need more memory: dwTotalSize=" << caps->dwTotalSize
                         << ", dwNeededSize=" << caps->dwNeededSize << std::endl;
      size = caps->dwNeededSize;
    }
  }

  CTapiCall& NewCall(const std::string& callId) {
    auto call = std::make_unique<CTapiCall>();
    call->stateInfo.CallID.set(callId);
    call->stateInfo.AddressID.set(static_cast<std::int32_t>(m_deviceId));
    call->stateInfo.AddressName.set(m_name);
    m_calls.push_back(std::move(call));
    return *m_calls.back();
  }

  void ReportFailure(const CCallActionInfo& request, LONG code, bool local) {
    if (local || m_dispatcher == nullptr) return;
    CCallActionResultInfo result;
    FillRefusal(request, code, result);
    m_dispatcher->OnCallActionResultEvent(*this, result);
  }

  // The result of a started action: its completion's `error` (0 success).
  void ReportCompletion(const CPendingLineRequests::Entry& entry, LONG error) {
    if (entry.local || m_dispatcher == nullptr) return;
    CCallActionResultInfo result;
    result.AddressID.set(static_cast<std::int32_t>(m_deviceId));
    result.AddressName.set(m_name);
    result.CallID.set(entry.callId);
    result.RequestID.set(entry.requestId);
    result.CallActionResult.set(entry.requestNumber);
    result.Error.set(error);
    TraceStream(DEBUG) << "LINE_REPLY: Sending result-info" << std::endl;
    m_dispatcher->OnCallActionResultEvent(*this, result);
  }

  CTapiCall* RunAction(Action action, CCallActionInfo& request, bool local) {
    FunctionTrace trace(std::string("CTapiAddressImpl::") + ActionName(action) + "()");
    std::lock_guard lock(m_callsMutex);
    const std::string callId = request.CallID.get();
    std::string number = request.PhoneNumber.get();
    if (action == Action::MakeCall) {
      InitTranslator();
      number = m_translator.translateDialNumber(number);
      TraceStream(INFO) << "DestinationNumber: " << number << std::endl;
    }
    const bool createsCall = action == Action::MakeCall || action == Action::Pickup;
    if (m_pending.Full()) {
      TraceStream(ERROR) << "Too many actions awaiting completion on " << m_name
                         << ", returning LINEERR_RESOURCEUNAVAIL" << std::endl;
      ReportFailure(request, LINEERR_RESOURCEUNAVAIL, local);
      return nullptr;
    }
    if (!createsCall && !isCallExisting(callId)) {
      TraceStream(ERROR) << "Call not found: " << callId << ", returning LINEERR_OPERATIONUNAVAIL"
                         << std::endl;
      ReportFailure(request, LINEERR_OPERATIONUNAVAIL, local);
      return nullptr;
    }
    CTapiCall& call = getCall(callId);
    if (!createsCall) {
      if (!RequiredFeature(action, call.stateInfo)->get()) {
        TraceStream(ERROR) << "Error: " << FeatureName(action) << " not set, returning LINEERR_INVALCALLSTATE"
                           << std::endl;
        ReportFailure(request, LINEERR_INVALCALLSTATE, local);
        return nullptr;
      }
      setPriviledgeOwnerMonitor(call);
    }
    HCALL newCall = 0;
    LONG result = 0;
    switch (action) {
      case Action::MakeCall:
        result = lineMakeCallA(m_hLine, &newCall, number.c_str(), 0, nullptr);
        break;
      case Action::Drop:
        result = lineDrop(call.hCall, nullptr, 0);
        break;
      case Action::Accept:
        result = lineAccept(call.hCall, nullptr, 0);
        break;
      case Action::Answer:
        result = lineAnswer(call.hCall, nullptr, 0);
        break;
      case Action::Hold:
        result = lineHold(call.hCall);
        break;
      case Action::Unhold:
        result = lineUnhold(call.hCall);
        break;
      case Action::Pickup:
        result = linePickupA(m_hLine, 0, &newCall, number.empty() ? nullptr : number.c_str(), nullptr);
        break;
    }
    if (result < 0) {
      TraceStream(ERROR) << "ERROR: 0x" << std::hex << result << std::dec << " " << LineErrorText(result)
                         << std::endl;
      ReportFailure(request, result, local);
      // A call that never started would otherwise stay in the list for good.
      if (createsCall) removeCall(call);
      return nullptr;
    }
    TraceStream(INFO) << "SUCCESS: RequestID: " << result << std::endl;
    TraceStream(INFO) << ActionName(action)
                      << " successfully called -> waiting for async request completition" << std::endl;
    CPendingLineRequests::Entry entry;
    entry.callId = callId;
    entry.requestId = request.RequestID.get();
    entry.requestNumber = result;
    entry.local = local;
    entry.started = CPendingLineRequests::Clock::now();
    m_pending.Add(std::move(entry));
    call.pendingRequestId = result;
    if (createsCall) {
      for (int wait = 0; newCall == 0 && wait < kHandleWaits; ++wait) {
        TraceStream(DEBUG) << "waiting 30ms for " << (action == Action::MakeCall ? "MakeCall" : "linePickup")
                           << " to return a callHandle-Value" << std::endl;
        std::this_thread::sleep_for(kHandleWaitStep);
      }
      call.hCall = newCall;
    }
    return &call;
  }

  static const char* FeatureName(Action action) {
    switch (action) {
      case Action::Drop:
        return "CallFeature_Drop";
      case Action::Accept:
        return "CallFeature_Accept";
      case Action::Answer:
        return "CallFeature_Answer";
      case Action::Hold:
        return "CallFeature_Hold";
      case Action::Unhold:
        return "CallFeature_Unhold";
      default:
        return "";
    }
  }

  void CloseCallRecord(CTapiCall& call) {
    const std::string callId = call.stateInfo.CallID.get();
    TraceStream(INFO) << "deallocating call: " << callId << std::endl;
    const LONG result = lineDeallocateCall(call.hCall);
    if (result == 0) {
      TraceStream(INFO) << callId << ": lineDeallocateCall successful" << std::endl;
    } else {
      TraceStream(ERROR) << callId << ": lineDeallocateCall failed: 0x" << std::hex << result << std::dec
                         << std::endl;
    }
    removeCall(call);
  }

  void ReportCall(CTapiCall& call) {
    if (m_dispatcher != nullptr) m_dispatcher->OnCallStateEvent(*this, call);
  }

  void OnCallState(HCALL hCall, DWORD state, DWORD_PTR param3) {
    std::lock_guard lock(m_callsMutex);
    CTapiCall& call = getCall(hCall);
    call.stateInfo.LineCallState.set(static_cast<std::int32_t>(state));
    if (UpdateCallState(call, hCall)) {
      TraceStream(INFO) << "CallerID: " << call.stateInfo.CallerID.get() << " "
                        << call.stateInfo.CallerIDName.get() << std::endl;
      ReportCall(call);
    }
    if (state == LINECALLSTATE_IDLE) {
      if (isCallExisting(hCall)) CloseCallRecord(getCall(hCall));
    } else if (state == LINECALLSTATE_OFFERING) {
      TraceStream(INFO) << "LINECALLSTATE_OFFERING: param3: 0x" << std::hex << param3 << std::dec
                        << std::endl;
      CCallActionInfo accept;
      accept.CallAction.set(CCallAction::CALLACTION_ACCEPT);
      accept.RequestID.set(0);
      accept.CallID.set(call.stateInfo.CallID.get());
      Accept(accept, true);
    }
  }

  void OnCallInfo(HCALL hCall, DWORD items) {
    const char* label = nullptr;
    switch (items) {
      case LINECALLINFOSTATE_BEARERMODE:
        label = "LINECALLINFOSTATE_BEARERMODE: ";
        break;
      case LINECALLINFOSTATE_ORIGIN:
        label = "Origin: ";
        break;
      case LINECALLINFOSTATE_REASON:
        label = "LINECALLINFOSTATE_REASON: Reason: ";
        break;
      case LINECALLINFOSTATE_CALLERID:
        label = "CallerID: ";
        break;
      case LINECALLINFOSTATE_CALLEDID:
        label = "CalledID: ";
        break;
      case LINECALLINFOSTATE_CONNECTEDID:
        label = "ConnectedID: ";
        break;
      case LINECALLINFOSTATE_REDIRECTIONID:
        label = "RedirectionID: ";
        break;
      case LINECALLINFOSTATE_REDIRECTINGID:
        label = "RedirectingID: ";
        break;
      case LINECALLINFOSTATE_CALLID:
        TraceStream(DEBUG) << "LINECALLINFOSTATE_CALLID" << std::endl;
        return;
      default:
        return;
    }
    std::lock_guard lock(m_callsMutex);
    CTapiCall& call = getCall(hCall);
    UpdateCallState(call, hCall);
    const CCallStateInfo& info = call.stateInfo;
    TraceStream log(INFO);
    log << label;
    switch (items) {
      case LINECALLINFOSTATE_BEARERMODE:
        log << info.BearerMode.get();
        break;
      case LINECALLINFOSTATE_ORIGIN:
        log << info.Origin.get();
        break;
      case LINECALLINFOSTATE_REASON:
        log << info.Reason.get();
        break;
      case LINECALLINFOSTATE_CALLERID:
        log << info.CallerID.get();
        break;
      case LINECALLINFOSTATE_CALLEDID:
        log << info.CalledID.get();
        break;
      case LINECALLINFOSTATE_CONNECTEDID:
        log << info.ConnectedID.get();
        break;
      case LINECALLINFOSTATE_REDIRECTIONID:
        log << info.RedirectionID.get();
        break;
      default:
        log << info.RedirectingID.get();
        break;
    }
    log << std::endl;
    ReportCall(call);
  }

  // The completion of a started action. Its result goes out even when the
  // call is gone already (a drop whose call went idle before the
  // completion arrived): the client still waits for it.
  void OnReply(LONG requestId, LONG result) {
    std::lock_guard lock(m_callsMutex);
    const std::optional<CPendingLineRequests::Entry> entry = m_pending.Take(requestId);
    if (!entry) {
      return;
    }
    TraceStream(DEBUG) << "LINE_REPLY: found requestID: " << requestId << std::endl;
    m_lastResult = result;
    if (result != 0) {
      TraceStream(ERROR) << "LINE_REPLY: Call-Action failed: Error: 0x" << std::hex << result << std::dec
                         << " " << LineErrorText(result) << std::endl;
    }
    TraceStream(DEBUG) << "LINE_REPLY: FunctionCall-Type: " << (entry->local ? "local" : "remote")
                       << std::endl;
    ReportCompletion(*entry, result);
    CTapiCall* call = getCallByPendingRequest(requestId);
    if (result != 0 && call != nullptr) {
      TraceStream(INFO) << "LINE_REPLY: removing failed call!" << std::endl;
      removeCall(*call);
    }
    TraceStream(DEBUG) << "LINE_REPLY done" << std::endl;
  }

  void OnAppNewCall(HCALL hCall, DWORD privilege) {
    TraceStream(INFO) << "LINE_APPNEWCALL: param3: 0x" << std::hex << privilege << std::dec << std::endl;
    if ((privilege & LINECALLPRIVILEGE_OWNER) != 0) {
      return;
    }
    TraceStream(INFO) << "We are not owner, try lineSetCallPrivilege(LINECALLPRIVILEGE_MONITOR | "
                         "LINECALLPRIVILEGE_OWNER)"
                      << std::endl;
    const LONG result = lineSetCallPrivilege(hCall, LINECALLPRIVILEGE_OWNER);
    TraceStream(INFO) << "lineSetCallPrivilege result: " << LineErrorText(result) << " (0x" << std::hex
                      << result << std::dec << ")" << std::endl;
  }

  T* m_dispatcher;
  CServerConfigurationStore& m_configuration;
  HLINEAPP m_hLineApp;
  DWORD m_deviceId;
  HLINE m_hLine = 0;
  LONG m_lastResult = 0;  // of the last completion
  std::string m_name = "UnknownLine";
  DWORD m_mediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
  // Started actions awaiting their completion; guarded by m_callsMutex.
  CPendingLineRequests m_pending{kMaxPendingRequests};
  CNumberTranslator m_translator;
  std::recursive_mutex m_callsMutex;  // guards m_calls
  std::list<std::unique_ptr<CTapiCall>> m_calls;
  // Calls on all lines at the last message, for the trace of changes.
  static inline std::atomic<std::size_t> s_lastCallCount{0};
};
