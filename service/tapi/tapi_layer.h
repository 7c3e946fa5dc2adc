#pragma once

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/trace_log.h"
#include "platform/thread.h"
#include "service/records/call_action_info.h"
#include "service/records/client_request_info.h"
#include "service/records/server_configuration_store.h"
#include "service/records/tapi_code_texts.h"
#include "service/tapi/action_refusal.h"
#include "service/tapi/client_work_queue.h"
#include "service/tapi/current_location.h"
#include "service/tapi/outgoing_line_choice.h"
#include "service/tapi/retry_schedule.h"
#include "service/tapi/tapi_address.h"
#include "service/tapi/tapi_address_dispatcher.h"
#include "telephony/message_wait_wake.h"
#include "telephony/tapi_application.h"

// The service's telephony side as a whole: initialises the runtime as an
// application, keeps one open address per line device, runs the one event
// thread on which every telephony operation happens, queues the clients'
// call actions and requests and carries them out on that thread, chooses
// the line of an outgoing call, detects a standby of the computer and
// restarts itself. Reports to its dispatcher `D` (ITapiMessageDispatcher or
// a class with the same four operations).
//
// When the runtime asks for a new initialisation (the host of the providers
// went away) the layer restarts; a restart whose initialisation fails is
// tried again on the event thread, after 0.1 s doubling up to 5 s, until it
// succeeds, so the lines come back once the host does.
//
// `dispatcher` and `configuration` must outlive the layer. AddCallAction and
// AddClientRequest may be called from any thread; StartServer and Shutdown
// from one controlling thread; everything else runs on the event thread.
// The list of lines has no lock: it changes only on start, restart and
// shutdown, so readers on other threads must not overlap those.
template <class D>
class CTapiLayerImpl : public ITapiAddressDispatcher {
 public:
  static constexpr DWORD kApiVersion = 0x00020002;
  static constexpr int kMaxStartDelayMs = 120000;
  static constexpr std::int64_t kStandbyGapSeconds = 10;
  static constexpr std::chrono::milliseconds kEventThreadStopTimeout{15000};
  // How often a thread waiting for handed-over work checks that the event
  // thread still runs.
  static constexpr std::chrono::milliseconds kWorkPoll{50};

  CTapiLayerImpl(D* dispatcher, CServerConfigurationStore& configuration)
      : m_dispatcher(dispatcher), m_configuration(configuration) {
    SetQueueLimits(CWorkQueueLimits{});
  }
  ~CTapiLayerImpl() override {
    if (m_eventThread.Running() || m_hApplication != 0) Shutdown();
  }
  CTapiLayerImpl(const CTapiLayerImpl&) = delete;
  CTapiLayerImpl& operator=(const CTapiLayerImpl&) = delete;

  // Waits the configured start delay, initialises the runtime, starts the
  // event thread and opens the lines. False when the runtime cannot be
  // initialised (traced). Shutdown ends a start delay early.
  bool StartServer() {
    FunctionTrace trace("CTapiLayerImpl::StartServer()");
    TraceStream(INFO) << "Config: " << m_configuration.getConfigFileName().string() << std::endl;
    const int delay = ClampStartDelay();
    if (delay > 0) {
      TraceStream(INFO) << "StartDelay configured, waiting " << delay << "ms " << std::endl;
      if (m_startDelayCancel.WaitFor(std::chrono::milliseconds(delay))) return false;
      TraceStream(INFO) << "StartDelay done" << std::endl;
    }
    m_shutdown = false;
    if (!InitializeTapi()) {
      TraceStream(ERROR) << "InitializeTapi failed" << std::endl;
      return false;
    }
    const uint32_t started =
        m_eventThread.Start([this](const platform::StopSignal& stop) { EventThreadBody(stop); });
    if (started != 0) {
      TraceStream(ERROR) << "CreateThread() failed!" << std::endl;
    } else {
      TraceStream(INFO) << "Event thread successfully created" << std::endl;
    }
    // The event thread reads the line list from its first turn on, so the
    // list is filled there too.
    RunOnEventThread([this] { OpenLines(); });
    InitDefaultAddressName();
    m_running = true;
    return true;
  }

  // Cuts a configured start delay to kMaxStartDelayMs (keeping the cut
  // value in the configuration) and returns the milliseconds to wait.
  int ClampStartDelay() {
    auto lock = m_configuration.lock();
    xmls::xInt& delay = m_configuration.configuration().TapiLayerStartDelay;
    if (delay.get() > kMaxStartDelayMs) delay.set(kMaxStartDelayMs);
    return std::max(0, static_cast<int>(delay.get()));
  }

  // Ends a start delay in progress: StartServer then returns false at once.
  // Any thread; for a stop that arrives while the service is still starting.
  void CancelStartDelay() { m_startDelayCancel.Raise(); }

  // Closes the lines, ends the event thread and shuts the runtime down.
  void Shutdown() {
    FunctionTrace trace("CTapiLayerImpl::Shutdown()");
    m_startDelayCancel.Raise();
    m_running = false;
    // Lines are closed on the event thread when it runs, so no line
    // operation overlaps another; otherwise here.
    StopEventThread();
    CloseLines();
    if (m_hApplication != 0) {
      TraceStream(INFO) << "m_hApplication!=NULL => running lineShutdown(m_hApplication)" << std::endl;
      lineShutdown(m_hApplication);
      m_hApplication = 0;
    } else {
      TraceStream(INFO) << "m_hApplication==NULL!!" << std::endl;
    }
    TraceStream(INFO) << "TAPI-Server down" << std::endl;
  }

  // Closes everything, reloads the configuration and opens the lines again;
  // when the runtime cannot be initialised, plans a retry (see the class).
  // Runs on the event thread (standby, a client's restart request, the
  // runtime's request to initialise again).
  void RestartTapiLayer() {
    FunctionTrace trace("CTapiLayerImpl::RestartTapiLayer()");
    TraceStream(INFO) << "TAPI-Layer restart forced" << std::endl;
    TraceStream(INFO) << "TAPI-Layer shutdown" << std::endl;
    m_configuration.LoadConfiguration();
    m_previousTurn = 0;
    m_running = false;
    CloseLines();
    if (m_hApplication != 0) {
      lineShutdown(m_hApplication);
      m_hApplication = 0;
    }
    m_event = nullptr;  // gone with the application
    TraceStream(INFO) << "TAPI-Layer shutdown done" << std::endl;
    TraceStream(INFO) << "TAPI-Layer start" << std::endl;
    StartTapiAgain();
    ++m_restarts;
  }

  // Sets the delays between retries of a failed restart. Before StartServer.
  void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds ceiling) {
    m_retry = RetrySchedule(first, ceiling);
  }

  // Runs `work` on the event thread between two of its turns and returns
  // when it is done, so work of another thread (the console's) never
  // overlaps a telephony operation or a change of the line list. Without a
  // running event thread it runs on the calling thread. Must not be called
  // from the event thread itself.
  void RunOnEventThread(std::function<void()> work) {
    if (!m_eventThread.Running()) {
      work();
      return;
    }
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
    std::future<void> done = task->get_future();
    {
      std::lock_guard lock(m_workMutex);
      m_work.push_back(std::move(task));
    }
    WakeEventThread();
    while (done.wait_for(kWorkPoll) != std::future_status::ready) {
      // An event thread that ended meanwhile leaves the work to its caller.
      if (!m_eventThread.Running()) RunHandedWork();
    }
    done.get();
  }

  // How much the clients may queue; any thread.
  void SetQueueLimits(const CWorkQueueLimits& limits) {
    m_actions.SetLimits(limits.actionsPerClient, limits.actions);
    m_requests.SetLimits(limits.requestsPerClient, limits.requests);
  }

  // Queues work from the network; the layer owns the record from here. A
  // record over the queue's limits is answered at once with
  // LINEERR_RESOURCEUNAVAIL and destroyed. A client request that some
  // queued one already asks for (same request, same argument) is answered
  // by that one: everything it does goes to every client.
  void AddCallAction(CCallActionInfo* action) {
    TraceStream(INFO) << "New CallAction: " << action->CallAction.get() << std::endl;
    std::unique_ptr<CCallActionInfo> owned(action);
    const std::uint64_t client = owned->ClientConnection;
    if (m_actions.Push(owned, client) == CClientWorkQueue<CCallActionInfo>::Admission::Refused) {
      TraceStream(WARNING) << "CallAction queue full for client " << client << ", refused" << std::endl;
      CCallActionResultInfo result;
      FillRefusal(*owned, LINEERR_RESOURCEUNAVAIL, result);
      Broadcast(result);
      return;
    }
    WakeEventThread();
  }
  void AddClientRequest(CClientRequestInfo* request) {
    TraceStream(INFO) << "New ClientRequest: " << request->ClientRequest.get() << std::endl;
    std::unique_ptr<CClientRequestInfo> owned(request);
    const std::uint64_t client = owned->ClientConnection;
    const int code = owned->ClientRequest.get();
    const std::string param = owned->Param1.get();
    const auto admission = m_requests.Push(owned, client, [&](const CClientRequestInfo& queued) {
      return queued.ClientRequest.get() == code && queued.Param1.get() == param;
    });
    if (admission == CClientWorkQueue<CClientRequestInfo>::Admission::Refused) {
      TraceStream(WARNING) << "ClientRequest queue full for client " << client << ", refused" << std::endl;
      CCallActionResultInfo result;
      FillRefusal(*owned, LINEERR_RESOURCEUNAVAIL, result);
      Broadcast(result);
      return;
    }
    if (admission == CClientWorkQueue<CClientRequestInfo>::Admission::Merged) {
      TraceStream(INFO) << "ClientRequest " << code << " already queued" << std::endl;
      return;
    }
    WakeEventThread();
  }

  // Queued records (for the tests: what a flood leaves must drain).
  std::size_t QueuedCallActions() const { return m_actions.Size(); }
  std::size_t QueuedClientRequests() const { return m_requests.Size(); }

  // Carries out the actions queued when it starts, first in first out;
  // false (nothing done, the queue kept) while the lines are not open.
  // What arrives meanwhile waits for the next turn: a client that sends its
  // next action as soon as it has the last one's result would otherwise keep
  // the turn going for ever, holding up the phone's events and the other
  // clients, and a turn longer than the standby gap restarts the layer.
  // Every action gets exactly one CCallActionResultInfo: from its line
  // (started, completed or refused there), or from here when no line could
  // take it, and Error 0 for the work done at once (update call state).
  bool HandlePendingCallActions() {
    if (!m_running) return false;
    const auto now = CPendingLineRequests::Clock::now();
    for (auto& line : m_lines) line->ExpirePendingRequests(now);
    for (std::size_t left = m_actions.Size(); left > 0; --left) {
      std::unique_ptr<CCallActionInfo> action = m_actions.Take();
      if (!action) break;
      const int code = action->CallAction.get();
      TraceStream(INFO) << "CallAction: " << code << std::endl;
      switch (code) {
        case CCallAction::CALLACTION_MAKECALL:
          TraceStream(INFO) << "Action: MakeCall" << std::endl;
          if (MakeCall(*action)) {
            TraceStream(INFO) << "Action: MakeCall -> done" << std::endl;
          } else {
            TraceStream(WARNING) << "Action: MakeCall -> failed" << std::endl;
          }
          break;
        case CCallAction::CALLACTION_DROP:
          RunLogged("Drop", [&] { Drop(*action); });
          break;
        case CCallAction::CALLACTION_ACCEPT:
          RunLogged("Accept", [&] { Accept(*action); });
          break;
        case CCallAction::CALLACTION_ANSWER:
          RunLogged("Answer", [&] { Answer(*action); });
          break;
        case CCallAction::CALLACTION_HOLD:
          RunLogged("Hold", [&] { Hold(*action); });
          break;
        case CCallAction::CALLACTION_UNHOLD:
          RunLogged("Unhold", [&] { Unhold(*action); });
          break;
        case CCallAction::CALLACTION_PICKUP:
          RunLogged("Pickup", [&] { Pickup(*action); });
          break;
        case CCallAction::CALLACTION_CLOSECALL:
          RunLogged("CloseCall", [&] { CloseCall(*action); });
          break;
        case CCallAction::CALLACTION_UPDATECALLSTATEINFO:
          RunLogged("UpdateCallState", [&] { SendCallStateInfo(); });
          SendResult(*action, 0);
          break;
        default:
          SendResult(*action, LINEERR_OPERATIONUNAVAIL);
          break;
      }
    }
    return true;
  }

  // The same for the clients' requests about the service.
  bool HandlePendingClientRequests() {
    if (!m_running) return false;
    for (std::size_t left = m_requests.Size(); left > 0; --left) {
      std::unique_ptr<CClientRequestInfo> request = m_requests.Take();
      if (!request) break;
      const int code = request->ClientRequest.get();
      TraceStream(INFO) << "ClientRequest: " << code << std::endl;
      switch (code) {
        case CClientRequest::REQUEST_SERVERCONFIG:
          RunLogged("REQUEST_SERVERCONFIG", [&] { SendServerConfig(); });
          break;
        case CClientRequest::REQUEST_SETDEFAULTADDRESS:
          TraceStream(INFO) << "Action: REQUEST_SETDEFAULTADDRESS: " << request->Param1.get() << std::endl;
          m_configuration.setDefaultAddressName(request->Param1.get());
          m_configuration.SaveConfiguration();
          TraceStream(INFO) << "Action: REQUEST_SETDEFAULTADDRESS -> done" << std::endl;
          break;
        case CClientRequest::REQUEST_REFRESHCALLSTATE:
          RunLogged("REQUEST_REFRESHCALLSTATE", [&] { SendCallStateInfo(); });
          break;
        case CClientRequest::REQUEST_TAPIRESTART:
          RunLogged("REQUEST_TAPIRESTART", [&] { RestartTapiLayer(); });
          // The lines the remaining work names are gone; it waits for the
          // next pass, when the lines are open again.
          if (!m_running) return true;
          break;
        default:
          break;
      }
    }
    return true;
  }

  // Chooses the line (see ChooseOutgoingLine), leaves the number without
  // its line selector in the request and starts the call there. False when
  // there is no line (answered here with LINEERR_OPERATIONUNAVAIL) or the
  // start failed (the line reports the failure).
  bool MakeCall(CCallActionInfo& request) {
    std::string number = request.PhoneNumber.get();
    const std::vector<OutgoingLineCandidate> candidates = Candidates();
    const std::optional<std::size_t> chosen = ChooseOutgoingLine(candidates, number, [&] {
      return FindDefaultLine(candidates, m_configuration.getDefaultAddressName());
    });
    if (!chosen) {
      SendResult(request, LINEERR_OPERATIONUNAVAIL);
      return false;
    }
    Address& line = *m_lines[*chosen];
    request.PhoneNumber.set(number);
    TraceStream(INFO) << "Selected address: " << line.getName() << std::endl;
    TraceStream(INFO) << "Dialing Number: " << number << std::endl;
    return line.MakeCall(request) != nullptr;
  }
  void Drop(CCallActionInfo& request) {
    ForCallLines(request, "Drop CallID: ", [&](Address& line) { line.Drop(request); });
  }
  void Accept(CCallActionInfo& request) {
    ForCallLines(request, "Accept CallID: ", [&](Address& line) { line.Accept(request, false); });
  }
  void Answer(CCallActionInfo& request) {
    ForCallLines(request, "Answer CallID: ", [&](Address& line) { line.Answer(request); });
  }
  void Hold(CCallActionInfo& request) {
    ForCallLines(request, "Hold CallID: ", [&](Address& line) { line.Hold(request); });
  }
  void Unhold(CCallActionInfo& request) {
    ForCallLines(request, "Unhold CallID: ", [&](Address& line) { line.Unhold(request); });
  }
  void CloseCall(CCallActionInfo& request) {
    ForCallLines(request, "Closing CallID: ", [&](Address& line) { line.CloseCall(request); });
  }
  // On the default line only; LINEERR_OPERATIONUNAVAIL without one.
  void Pickup(CCallActionInfo& request) {
    if (Address* line = getDefaultAddress()) {
      line->Pickup(request);
    } else {
      SendResult(request, LINEERR_OPERATIONUNAVAIL);
    }
  }

  void SendCallStateInfo() {
    for (auto& line : m_lines) line->SendCallStateInfo();
  }
  void SendServerConfig() {
    if (m_dispatcher == nullptr) return;
    auto lock = m_configuration.lock();
    m_dispatcher->OnBroadcastMessage(m_configuration.configuration());
  }

  // The first open line whose name contains the configured default name.
  Address* getDefaultAddress() {
    const std::optional<std::size_t> found =
        FindDefaultLine(Candidates(), m_configuration.getDefaultAddressName());
    return found ? m_lines[*found].get() : nullptr;
  }

  // Keeps a default name that names an installed line; else makes the first
  // installed Android provider line the default and saves the configuration.
  void InitDefaultAddressName() {
    auto lock = m_configuration.lock();
    CServerConfiguration& config = m_configuration.configuration();
    const std::string current = config.DefaultAddressName.get();
    for (std::size_t i = 0; i < config.TAPIAddresses.size(); ++i) {
      const CAddressSettings& line = config.TAPIAddresses.at(i);
      if (line.AddressCurrentlyInstalled.get() && line.AddressName.get() == current) return;
    }
    TraceStream(INFO) << "DefaultAddress not found, searching for a Quorvanta line" << std::endl;
    for (std::size_t i = 0; i < config.TAPIAddresses.size(); ++i) {
      const CAddressSettings& line = config.TAPIAddresses.at(i);
      if (line.AddressCurrentlyInstalled.get() &&
          line.AddressName.get().find(kQuorvantaLinePrefix) != std::string::npos) {
        TraceStream(INFO) << "Setting new DefaultAddress: " << line.AddressName.get() << std::endl;
        config.DefaultAddressName.set(line.AddressName.get());
        m_configuration.SaveConfiguration();
        return;
      }
    }
  }

  // The current telephony location's identifier (0 when it cannot be
  // read); the list of locations is written to `listing` (the console).
  DWORD getCurrentLocationID(std::ostream& listing = std::cout) {
    return ReadCurrentLocationId(m_hApplication, listing).value_or(0);
  }

  // The configuration the layer works with (the console reads and sets it).
  CServerConfigurationStore& getConfiguration() { return m_configuration; }

  // The open lines in device order (for listings; see the class comment).
  const std::vector<std::unique_ptr<Address>>& getAddresses() const { return m_lines; }
  bool isRunning() const { return m_running; }
  // How often the layer has restarted (for the console and the tests).
  int getRestartCount() const { return m_restarts; }

  // ITapiAddressDispatcher: what the lines report goes on to the dispatcher.
  void OnLineOpen(Address& address) override {
    if (m_dispatcher != nullptr) m_dispatcher->OnLineOpen(address);
  }
  void OnCallStateEvent(Address& address, CTapiCall& call) override {
    if (m_dispatcher != nullptr && !call.stateInfo.IgnoreCall.get())
      m_dispatcher->OnCallStateEvent(address, call);
  }
  void OnCallActionResultEvent(Address& address, CCallActionResultInfo& result) override {
    if (m_dispatcher != nullptr) m_dispatcher->OnCallActionResultEvent(address, result);
  }

 private:
  enum class RunEnd { Stop, Restart };

  bool InitializeTapi() {
    TraceStream(INFO) << "TAPI Init Version: 0x" << std::hex << kApiVersion << std::dec << std::endl;
    m_apiVersion = kApiVersion;
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof(params);
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    HLINEAPP app = 0;
    DWORD devices = 0;
    const LONG result =
        lineInitializeExA(&app, nullptr, nullptr, "Zentavrix Kestavon", &devices, &m_apiVersion, &params);
    if (result != 0) {
      TraceStream(ERROR) << "Error: 0x" << std::hex << result << std::dec << " on lineInitializeEx. ("
                         << LineErrorText(result) << ")" << std::endl;
      return false;
    }
    TraceStream(INFO) << "TAPI Running Version: 0x" << std::hex << m_apiVersion << std::dec << std::endl;
    m_numDevices = devices;
    m_event = params.Handles.hEvent;
    m_hApplication = app;
    return true;
  }

  // The second half of a restart: initialises the runtime and opens the
  // lines, or plans the next try when the runtime cannot be initialised.
  void StartTapiAgain() {
    if (InitializeTapi()) {
      OpenLines();
      m_running = true;
      m_retry.Succeeded();
      TraceStream(INFO) << "TAPI-Layer restart done" << std::endl;
      return;
    }
    const std::chrono::milliseconds delay = m_retry.Failed(RetrySchedule::Clock::now());
    TraceStream(ERROR) << "InitializeTapi failed" << std::endl;
    TraceStream(WARNING) << "TAPI-Layer start: next try in " << delay.count() << "ms" << std::endl;
  }

  void OpenLines() {
    m_configuration.InitAddressList();
    for (DWORD id = 0; id < m_numDevices; ++id) {
      auto line = std::make_unique<Address>(this, m_configuration, m_hApplication, id);
      if (line->OpenLine()) m_lines.push_back(std::move(line));
    }
  }

  void CloseLines() {
    for (auto& line : m_lines) line->CloseLine();
    m_lines.clear();
  }

  // Ends the event thread's current wait so queued work starts at once
  // instead of after the rest of its slice.
  void WakeEventThread() {
    if (HANDLE event = m_event.load(); event != nullptr) telephony::WakeMessageWait(event);
  }

  void StopEventThread() {
    TraceStream(INFO) << "Stopping event thread" << std::endl;
    m_shutdown = true;
    TraceStream(INFO) << "Waiting for EventThread" << std::endl;
    if (m_eventThread.StopAndJoin(kEventThreadStopTimeout)) {
      TraceStream(INFO) << "EventThread ended nicely" << std::endl;
    } else {
      TraceStream(ERROR) << "m_hEventThread shutdown timeout!!!" << std::endl;
    }
  }

  void EventThreadBody(const platform::StopSignal&) {
    while (RunEventLoop() == RunEnd::Restart) RestartTapiLayer();
  }

  // Seconds of a clock that keeps counting while the computer sleeps, so a
  // standby shows as a gap between two turns.
  static std::int64_t NowSeconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec);
  }

  RunEnd RunEventLoop() {
    for (;;) {
      if (m_shutdown) return RunEnd::Stop;
      const std::int64_t now = NowSeconds();
      if (m_previousTurn != 0 && now - m_previousTurn > kStandbyGapSeconds) {
        if (m_configuration.getStandbyDetection()) {
          TraceStream(INFO) << "Computer Standby detected, reopening TAPI-Addresses" << std::endl;
          TraceStream(INFO) << "Exiting TapiEventThread" << std::endl;
          return RunEnd::Restart;
        }
        TraceStream(INFO) << "Computer Standby detected - DEBUGMODE - no TAPI restart" << std::endl;
      }
      m_previousTurn = now;
      if (m_retry.Due(RetrySchedule::Clock::now())) {
        TraceStream(INFO) << "TAPI-Layer start, once more" << std::endl;
        StartTapiAgain();
      }
      const DWORD waited = lineWaitForMessageEvent(m_event, 10);
      if (m_shutdown) {
        TraceStream(INFO) << "ShutdownFlag SET, exiting TapiEventThread" << std::endl;
        return RunEnd::Stop;
      }
      RunHandedWork();
      if (waited == WAIT_TIMEOUT) {
        HandlePendingCallActions();
        HandlePendingClientRequests();
      } else if (waited == WAIT_OBJECT_0) {
        HandleOneMessage();
        // Queued work must not wait behind a steady stream of messages.
        HandlePendingCallActions();
        HandlePendingClientRequests();
      }
      // A failed wait means the handle is gone (a restart): the runtime's
      // wait has already lasted its time-out, so the loop cannot spin.
    }
  }

  void HandleOneMessage() {
    LINEMESSAGE message{};
    const LONG result = lineGetMessage(m_hApplication, &message, 0);
    if (result != 0) {
      TraceStream(ERROR) << "TapiEventThread(): Error: 0x" << std::hex << result << std::dec << " "
                         << LineErrorText(result) << std::endl;
      return;
    }
    // The runtime lost what serves it (telephonyd went away): only a new
    // initialisation brings the lines back. Its lines' LINE_CLOSE came first.
    if (message.dwMessageID == LINE_LINEDEVSTATE && message.hDevice == 0 &&
        (message.dwParam1 & LINEDEVSTATE_REINIT) != 0 && message.dwParam2 == 0) {
      TraceStream(WARNING) << "TAPI asks for a new initialisation" << std::endl;
      RestartTapiLayer();
      return;
    }
    Address* line = nullptr;
    for (auto& candidate : m_lines) {
      if (reinterpret_cast<DWORD_PTR>(candidate.get()) == message.dwCallbackInstance) line = candidate.get();
    }
    // A message of a line closed meanwhile names an object that is gone.
    if (line == nullptr) return;
    TraceStream(TAPI) << "Address: " << line->getName() << std::endl;
    TraceStream(TAPI) << "Message: P1: 0x" << std::hex << message.dwParam1 << ", P2: 0x" << message.dwParam2
                      << ", P3: 0x" << message.dwParam3 << std::dec << " " << LineMessageText(message)
                      << std::endl;
    line->HandleAddressEvent(message.dwMessageID, message.hDevice, message.dwCallbackInstance,
                             message.dwParam1, message.dwParam2, message.dwParam3);
  }

  // Carries out the work other threads handed over (RunOnEventThread), in
  // the order it came; taken from the queue first, so the work itself may
  // queue call actions or requests.
  void RunHandedWork() {
    std::deque<std::shared_ptr<std::packaged_task<void()>>> work;
    {
      std::lock_guard lock(m_workMutex);
      work.swap(m_work);
    }
    for (auto& task : work) (*task)();
  }

  template <class Work>
  static void RunLogged(const char* name, Work work) {
    TraceStream(INFO) << "Action: " << name << std::endl;
    work();
    TraceStream(INFO) << "Action: " << name << " -> done" << std::endl;
  }

  // Runs the action on the line that holds the call: on the first such
  // line only, so the action has one result. A call no line holds is
  // answered with LINEERR_OPERATIONUNAVAIL, as a line answers it.
  template <class Work>
  void ForCallLines(CCallActionInfo& request, const char* label, Work work) {
    const std::string callId = request.CallID.get();
    for (auto& line : m_lines) {
      if (line->isCallExisting(callId)) {
        TraceStream(INFO) << label << callId << std::endl;
        work(*line);
        return;
      }
    }
    TraceStream(WARNING) << "No line holds CallID: " << callId << ", returning LINEERR_OPERATIONUNAVAIL"
                         << std::endl;
    SendResult(request, LINEERR_OPERATIONUNAVAIL);
  }

  // The result of an action no line answers: `error` 0 when its work is
  // done, else the LINEERR_ code of the refusal.
  void SendResult(const CCallActionInfo& request, LONG error) {
    CCallActionResultInfo result;
    if (error == 0) {
      FillDone(request, result);
    } else {
      FillRefusal(request, error, result);
    }
    Broadcast(result);
  }

  void Broadcast(xmls::Serializable& message) {
    if (m_dispatcher != nullptr) m_dispatcher->OnBroadcastMessage(message);
  }

  std::vector<OutgoingLineCandidate> Candidates() {
    std::vector<OutgoingLineCandidate> candidates;
    auto lock = m_configuration.lock();
    for (auto& line : m_lines) {
      OutgoingLineCandidate& c = candidates.emplace_back();
      c.deviceId = line->getAddressID();
      c.name = line->getName();
      if (CAddressSettings* settings = m_configuration.configuration().getAddressQuiet(c.name)) {
        c.smartRoutingNumbers = settings->TranslationRuleSet.SmartRoutingNumbers.get();
      }
    }
    return candidates;
  }

  D* m_dispatcher;
  CServerConfigurationStore& m_configuration;
  std::vector<std::unique_ptr<Address>> m_lines;  // open lines, device order
  CClientWorkQueue<CCallActionInfo> m_actions;
  CClientWorkQueue<CClientRequestInfo> m_requests;
  std::mutex m_workMutex;  // guards m_work
  std::deque<std::shared_ptr<std::packaged_task<void()>>> m_work;  // see RunOnEventThread
  HLINEAPP m_hApplication = 0;
  std::atomic<HANDLE> m_event = nullptr;  // signalled while a message waits; other threads wake it
  DWORD m_numDevices = 0;
  DWORD m_apiVersion = kApiVersion;
  platform::Thread m_eventThread;
  platform::StopSignal m_startDelayCancel;
  std::atomic<bool> m_shutdown{false};
  std::int64_t m_previousTurn = 0;  // seconds at the previous turn, 0 = none
  std::atomic<bool> m_running{false};
  std::atomic<int> m_restarts{0};
  RetrySchedule m_retry;  // a failed restart's next try; event thread only
};
