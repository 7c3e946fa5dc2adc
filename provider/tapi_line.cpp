#include "provider/tapi_line.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "common/config_store.h"
#include "common/trace_log.h"
#include "platform/module_path.h"
#include "platform/registry_store.h"
#include "platform/text_conversion.h"
#include "provider/application_mode.h"
#include "provider/line_transport_factory.h"
#include "provider/number_preparation.h"

namespace {

// The file TAPI loads into the user's application for "run as user".
constexpr const char* kProviderLibraryName = "quorvanta.tsp";

constexpr std::chrono::milliseconds kDialingShownFor{1000};

std::string ModeText(int mode) {
  const std::string_view name = ConnectionModeName(mode);
  return name.empty() ? std::to_string(mode) : std::string(name);
}

}  // namespace

TapiLine::TapiLine(AndroidProvider* provider, HINSTANCE module, DWORD deviceID, DWORD deviceIDBase,
                   HTAPILINE htLine)
    : m_provider(provider),
      m_module(module),
      m_deviceID(deviceID),
      m_deviceIDBase(deviceIDBase),
      m_htLine(htLine),
      m_configuration(deviceID - deviceIDBase),
      m_cloudPush(CreateCloudPushSender()) {
  FunctionTrace trace("TapiLine::TapiLine()");
  InitTapiCall();
}

TapiLine::~TapiLine() {
  FunctionTrace trace("TapiLine::~TapiLine()");
  // The transport's threads report to this line: they end before it goes.
  if (m_transport) m_transport->ShutdownConnection();
  m_transport.reset();
  m_handsfree.reset();
  StopDialingWait();
}

void TapiLine::InitTapiCall() {
  std::lock_guard lock(m_callMutex);
  m_call = std::make_shared<TapiCall>(this);
}

std::shared_ptr<TapiCall> TapiLine::NewCurrentCall(HTAPICALL htCall, bool heldByTapi) {
  // Complete before it becomes current: other threads report on the current call.
  auto call = std::make_shared<TapiCall>(this);
  call->SetTapiHandle(htCall);
  std::lock_guard lock(m_callMutex);
  if (heldByTapi) m_tapiCalls.push_back(call);
  m_call = call;
  return call;
}

void TapiLine::ForgetTapiCall(const TapiCall* call) {
  std::lock_guard lock(m_callMutex);
  std::erase_if(m_tapiCalls, [call](const std::shared_ptr<TapiCall>& held) { return held.get() == call; });
}

void TapiLine::CloseCall(TapiCall* call) {
  FunctionTrace trace("TapiLine::CloseCall()");
  bool held = false;
  bool current = false;
  {
    std::lock_guard lock(m_callMutex);
    const auto found = std::find_if(m_tapiCalls.begin(), m_tapiCalls.end(),
                                    [call](const std::shared_ptr<TapiCall>& h) { return h.get() == call; });
    held = found != m_tapiCalls.end();
    if (held) m_tapiCalls.erase(found);
    current = m_call.get() == call;
  }
  if (!held && !current) {
    TraceStream(WARNING) << "Close of a call the line does not hold" << std::endl;
    return;
  }
  if (current) CallCleanUp();
}

std::size_t TapiLine::getCallCount() const {
  std::lock_guard lock(m_callMutex);
  const bool currentHeld = std::find(m_tapiCalls.begin(), m_tapiCalls.end(), m_call) != m_tapiCalls.end();
  return m_tapiCalls.size() + (currentHeld ? 0 : 1);
}

HTAPICALL TapiLine::getHTapiCall() const {
  return getCall()->GetTapiHandle();
}

void TapiLine::setHTapiCall(HTAPICALL htCall) {
  getCall()->SetTapiHandle(htCall);
}

void TapiLine::setEventProc(LINEEVENT eventProc) {
  m_eventProc.store(eventProc);
}
void TapiLine::setCompletitionProc(ASYNC_COMPLETION completionProc) {
  m_completionProc.store(completionProc);
}
void TapiLine::setProviderHandle(HPROVIDER provider) {
  m_providerHandle = provider;
}
void TapiLine::setCloudPushSender(std::unique_ptr<ICloudPushSender> sender) {
  m_cloudPush = std::move(sender);
}

void TapiLine::LoadConfiguration() {
  const uint64_t stamp = platform::RegistryStore::ChangeStamp();
  if (m_followedStamp.exchange(stamp) != stamp) FollowMovedLine();
  m_configuration.LoadFromRegistry();
}
void TapiLine::SaveConfiguration() {
  FollowMovedLine();
  m_configuration.SaveToRegistry();
}

void TapiLine::FollowMovedLine() {
  const uint32_t own = m_configuration.getPermanentLineID();
  if (own == 0) return;  // not loaded yet: the line is where it was opened
  platform::RegistryStore store(platform::RegistryAccess::kReadOnly);
  const uint32_t lines = readConfigDWORDIn(store, ProviderKeyPath(), "NumLines", 0);
  // A key past the end of the list is what a shorter list left behind.
  if (m_configuration.getInternalLineID() < lines &&
      readConfigDWORDIn(store, m_configuration.getLineKeyPath(), "PermanentLineID", 0) == own) {
    return;
  }
  for (uint32_t line = 0; line < lines; ++line) {
    if (readConfigDWORDIn(store, LineKeyPath(line), "PermanentLineID", 0) == own) {
      TraceStream(INFO) << "Line " << m_configuration.getLineName() << " is now line " << line << std::endl;
      m_configuration.MoveToLine(line);
      return;
    }
  }
  // Gone from the list: the host closes the line; until then it keeps what it has.
}

std::shared_ptr<TapiCall> TapiLine::getCall() const {
  std::lock_guard lock(m_callMutex);
  return m_call;
}

bool TapiLine::isCallPresent() const {
  return getCall()->IsPresent();
}

void TapiLine::CallCleanUp() {
  FunctionTrace trace("TapiLine::CallCleanUp()");
  TraceStream(INFO) << "LineName: " << m_configuration.getLineName() << std::endl;
  getCall()->SetCallState(LINECALLSTATE_IDLE);
}

LONG TapiLine::LineOpen() {
  FunctionTrace trace("TapiLine::LineOpen()");
  TraceStream(INFO) << "InternalLineID=" << getInternalLineID() << std::endl;
  const int mode = m_configuration.getConnectionMode();
  switch (mode) {
    case kConnectionModeCloud:
    case kConnectionModeApplication:
      return 0;  // nothing to connect: every call is handed off
    case kConnectionModeWiFi:
    case kConnectionModeBluetooth:
    case kConnectionModeBluetoothHFP:
      return OpenTransport(mode);
    default:
      TraceStream(ERROR) << "Unknown connection mode: " << mode << std::endl;
      return 1;
  }
}

// The one place where a line gets the transport of its mode: WiFi and
// Bluetooth a PacketServiceLayerBase (WifiConnection, BluetoothConnection),
// BluetoothHFP a BluetoothHFPClient; each is created here, kept by the line
// and connected, and its connect result is the line's open result.
LONG TapiLine::OpenTransport(int mode) {
  if (mode == kConnectionModeBluetoothHFP) {
    m_handsfree.reset();
    m_handsfree = std::make_unique<BluetoothHFPClient>(this);
    return m_handsfree->Connect();
  }
  if (m_transport) {
    m_transport->ShutdownConnection();
    m_transport.reset();
  }
  m_transport = CreatePacketTransport(mode, this);
  if (!m_transport) return 1;
  return m_transport->Connect();
}

void TapiLine::LineClose() {
  FunctionTrace trace("TapiLine::LineClose()");
  m_closing.store(true);
  if (m_transport) m_transport->ShutdownConnection();
  if (m_handsfree) m_handsfree->ShutdownConnection();
  StopDialingWait();
}

bool TapiLine::MakeCall(DRV_REQUESTID requestID, HTAPICALL htCall, LPHDRVCALL hdCall,
                        const std::string& destination) {
  FunctionTrace trace("TapiLine::MakeCall()");
  TraceStream(INFO) << "Destination: " << destination << std::endl;
  const LocationCodes location = CurrentLocationCodes();
  const std::string number =
      PrepareDialledNumber(destination, location, m_configuration.getRemoveOutPrefix());

  // A dialling wait left from the previous call must not end this one.
  StopDialingWait();
  m_failures.StartDial();
  const std::shared_ptr<TapiCall> call = NewCurrentCall(htCall, hdCall != nullptr);
  CallPartyTexts texts;
  texts.CallerID = m_configuration.getOutCallerID();
  texts.CallerIDName = m_configuration.getOutCallerIDName();
  texts.CalledID = number;
  call->SetTexts(texts);
  call->SetOrigin(LINECALLORIGIN_OUTBOUND);
  if (hdCall != nullptr) *hdCall = reinterpret_cast<HDRVCALL>(call.get());
  TraceStream(INFO) << "Dialling number: " << number << std::endl;

  const int mode = m_configuration.getConnectionMode();
  switch (mode) {
    case kConnectionModeApplication:
      return ExecuteApplication(requestID, number);
    case kConnectionModeCloud:
      return SendCloudPush(requestID, number);
    case kConnectionModeWiFi:
    case kConnectionModeBluetooth:
      if (m_transport) {
        // The transport completes the request itself unless the phone did
        // not answer and the line falls back to the cloud.
        bool useCloud = false;
        if (m_transport->MakeCall(requestID, number, &useCloud)) return true;
        return useCloud && SendCloudPush(requestID, number);
      }
      break;
    case kConnectionModeBluetoothHFP:
      // The client completes the request itself.
      if (m_handsfree) return m_handsfree->MakeCall(requestID, number);
      break;
    default:
      break;
  }
  TraceStream(ERROR) << "No transport to dial in connection mode " << ModeText(mode) << std::endl;
  OnDialFailure({LineFailureCode::kCannotDial, {}});
  Complete(requestID, LINEERR_OPERATIONFAILED);
  CallCleanUp();
  return false;
}

bool TapiLine::SendCloudPush(DRV_REQUESTID requestID, const std::string& number) {
  bool sent = false;
  if (number.empty()) {
    TraceStream(ERROR) << "Error: Destination Number empty" << std::endl;
    OnDialFailure({LineFailureCode::kNoNumber, {}});
  } else if (!m_cloudPush) {
    TraceStream(ERROR) << "No cloud push sender available" << std::endl;
    OnDialFailure({LineFailureCode::kCloudPushFailed, "no push sender"});
  } else {
    sent = m_cloudPush->SendPush(m_configuration, number);
    if (!sent && m_configuration.getConnectionMode() == kConnectionModeWiFi &&
        WifiAddressMissing(m_configuration.getWifiSettings())) {
      // The push was only the fallback: the cause is the missing address.
      OnDialFailure({LineFailureCode::kNoAddress, "the cloud fallback failed too: " + m_cloudPush->LastStatus()});
    } else if (!sent) {
      OnDialFailure({LineFailureCode::kCloudPushFailed, m_cloudPush->LastStatus()});
    }
  }
  return FinishHandOff(requestID, sent);
}

bool TapiLine::FinishHandOff(DRV_REQUESTID requestID, bool handedOff) {
  if (!handedOff) {
    Complete(requestID, LINEERR_OPERATIONFAILED);
    CallCleanUp();
    return false;
  }
  Complete(requestID, 0);
  SetCallState(LINECALLSTATE_DIALING);
  StartGCM_APP_CommThread();
  return true;
}

bool TapiLine::ExecuteApplication(DRV_REQUESTID requestID, const std::string& number) {
  FunctionTrace trace("TapiLine::ExecuteApplication()");
  const AppConnectionSettings app = m_configuration.getAppSettings();
  ApplicationRequestBlock block = PackApplicationRequest({app.AppPath, app.AppParams, number});

  if (app.AppRunAsUser) {
    // The program must run in the interactive user's session: TAPI loads this
    // library into the user's application, which starts it from the block.
    const std::u16string library = platform::ToUtf16(platform::ModulePath(kProviderLibraryName).string());
    TUISPICREATEDIALOGINSTANCEPARAMS params{};
    params.dwRequestID = requestID;
    params.hdDlgInst = reinterpret_cast<HDRVDIALOGINSTANCE>(this);
    params.htDlgInst = nullptr;
    params.lpszUIDLLName = library.c_str();
    params.lpParams = block.data();
    params.dwSize = static_cast<DWORD>(block.size());
    SendEvent(reinterpret_cast<HTAPILINE>(m_providerHandle), nullptr, LINE_CREATEDIALOGINSTANCE,
              reinterpret_cast<DWORD_PTR>(&params), 0, 0);
    m_dialogInstance = params.htDlgInst;
    TraceStream(INFO) << "_eventProc result: " << static_cast<const void*>(m_dialogInstance) << std::endl;
    return FinishHandOff(requestID, true);
  }
  ApplicationRequest request;
  UnpackApplicationRequest(block.data(), block.size(), &request);
  // Reporting a dialling call for a program that never ran would leave the
  // application waiting for nothing.
  const bool started = StartApplication(request);
  if (!started) OnDialFailure({LineFailureCode::kProgramNotStarted, request.path});
  return FinishHandOff(requestID, started);
}

void TapiLine::StartGCM_APP_CommThread() {
  FunctionTrace trace("TapiLine::StartGCM_APP_CommThread()");
  // A wait left from an earlier call must not end this one.
  StopDialingWait();
  // It ends the call it was started for, not one the phone reported since.
  const std::weak_ptr<TapiCall> dialled = getCall();
  const uint32_t error = m_dialingWait.Start([this, dialled](const platform::StopSignal& stop) {
    if (stop.WaitFor(kDialingShownFor) || dialled.lock() != getCall()) return;
    SetCallState(LINECALLSTATE_IDLE);
  });
  if (error != 0) TraceStream(ERROR) << "CreateThread failed: " << error << std::endl;
}

void TapiLine::StopDialingWait() {
  // The wait ends as soon as it is asked to; joining without a limit keeps the
  // line alive for as long as its thread may still touch it.
  m_dialingWait.RequestStop();
  while (!m_dialingWait.Join(platform::Thread::kDefaultStopTimeout)) {
    TraceStream(ERROR) << "Dialling-wait thread does not end" << std::endl;
  }
}

bool TapiLine::LineDrop(DRV_REQUESTID requestID) {
  FunctionTrace trace("TapiLine::LineDrop()");
  // A dialling call ends here at once; the phone's report of it off hook may
  // still be on its way (see PacketServiceLayerBase::Drop).
  const bool dialling = getCall()->GetCallState() == LINECALLSTATE_DIALING;
  if (m_configuration.getConnectionMode() == kConnectionModeCloud) {
    TraceStream(INFO) << "LineDrop not supportet in this mode. (GCM)" << std::endl;
  } else if (m_transport) {
    m_transport->Drop(dialling);
  } else if (m_handsfree) {
    m_handsfree->Drop();
  }
  if (dialling) {
    TraceStream(INFO) << "Set callstate to IDLE" << std::endl;
    SetCallState(LINECALLSTATE_IDLE);
  }
  Complete(requestID, 0);
  return true;
}

bool TapiLine::LineAnswer(DRV_REQUESTID requestID) {
  FunctionTrace trace("TapiLine::LineAnswer()");
  if (m_transport) m_transport->LineAnswer();
  if (m_handsfree) m_handsfree->LineAnswer();
  Complete(requestID, 0);
  return true;
}

bool TapiLine::LineHold(DRV_REQUESTID requestID) {
  FunctionTrace trace("TapiLine::LineHold()");
  if (m_handsfree) m_handsfree->LineHold();
  Complete(requestID, 0);
  return true;
}

bool TapiLine::LineUnhold(DRV_REQUESTID requestID) {
  FunctionTrace trace("TapiLine::LineUnhold()");
  if (m_handsfree) m_handsfree->LineUnhold();
  Complete(requestID, 0);
  return true;
}

void TapiLine::signalTapiNewCall() {
  FunctionTrace trace("TapiLine::signalTapiNewCall()");
  if (isCallPresent()) {
    TraceStream(WARNING) << "Call already existing!" << std::endl;
    return;
  }
  if (m_eventProc.load() == nullptr) {
    TraceStream(ERROR) << "EventProc is NULL!!!" << std::endl;
    return;
  }
  const std::shared_ptr<TapiCall> call = NewCurrentCall(nullptr, true);
  // TAPI writes its handle of the call there before the callback returns.
  HTAPICALL htCall = nullptr;
  SendEvent(m_htLine, nullptr, LINE_NEWCALL, reinterpret_cast<DWORD_PTR>(call.get()),
            reinterpret_cast<DWORD_PTR>(&htCall), 0);
  call->SetTapiHandle(htCall);
  if (htCall == nullptr) {
    TraceStream(ERROR) << "TAPI did not take the new call" << std::endl;
    ForgetTapiCall(call.get());
  }
}

void TapiLine::SetCallState(DWORD state) {
  TraceStream(INFO) << "CallState: " << state << std::endl;
  const std::shared_ptr<TapiCall> call = getCall();
  // IDLE for a call that never left IDLE ends nothing: the line's first state
  // answer or a stale one would otherwise end a call that is being dialled.
  const bool endsNothing = state == LINECALLSTATE_IDLE && call->GetCallState() == LINECALLSTATE_IDLE;
  const DWORD previous = m_lastCallState.exchange(state);
  // Kept in the call even when not reported, so isCallPresent tells the truth.
  call->SetCallState(state);
  if (previous == state || endsNothing) return;
  SendEvent(m_htLine, call->GetTapiHandle(), LINE_CALLSTATE, state, 0, LINEMEDIAMODE_INTERACTIVEVOICE);
}

void TapiLine::SetCallInfo(DWORD infoStates) {
  SendEvent(m_htLine, getCall()->GetTapiHandle(), LINE_CALLINFO, infoStates, 0, 0);
}

void TapiLine::SendEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1,
                         DWORD_PTR param2, DWORD_PTR param3) {
  const LINEEVENT eventProc = m_eventProc.load();
  if (eventProc == nullptr) {
    TraceStream(ERROR) << "EventProc is NULL!!!" << std::endl;
    return;
  }
  eventProc(htLine, htCall, message, param1, param2, param3);
}

void TapiLine::Complete(DRV_REQUESTID requestID, LONG result) {
  const ASYNC_COMPLETION completionProc = m_completionProc.load();
  if (completionProc == nullptr) {
    TraceStream(ERROR) << "CompletionProc is NULL!!!" << std::endl;
    return;
  }
  completionProc(requestID, result);
}

void TapiLine::OnNewCall() {
  signalTapiNewCall();
}
void TapiLine::OnNewCallState(DWORD state) {
  SetCallState(state);
}
void TapiLine::OnNewCallInfo(DWORD infoStates) {
  SetCallInfo(infoStates);
}
void TapiLine::OnCallCompletion(DRV_REQUESTID requestID, LONG result) {
  Complete(requestID, result);
}
void TapiLine::OnConnected() {
  SendInitialConnectionMessages();
}
void TapiLine::OnLinkFailure(const LineFailure& failure) {
  m_failures.SetLink(failure);
}
void TapiLine::OnLinkReadable() {
  m_failures.ClearWrongPin();
}
void TapiLine::OnDialFailure(const LineFailure& failure) {
  m_failures.SetDial(failure);
}

bool TapiLine::IsLinkConnected() const {
  switch (m_configuration.getConnectionMode()) {
    case kConnectionModeCloud:
    case kConnectionModeApplication:
      return true;
    case kConnectionModeBluetoothHFP:
      // Its link is local; whether the bridge holds the phone shows only
      // when it answers.
      return m_handsfree != nullptr;
    default:
      return m_transport && m_transport->IsConnected();
  }
}

// After every (re)connect the phone is asked for its line state, so a call
// that began or ended meanwhile is learned at once. Only stream transports
// have such a request.
void TapiLine::SendInitialConnectionMessages() {
  FunctionTrace trace("TapiLine::SendInitialConnectionMessages()");
  if (m_transport) m_transport->RequestCallState();
}
