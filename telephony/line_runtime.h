#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "telephony/handle_table.h"
#include "telephony/provider_library.h"
#include "telephony/provider_worker.h"
#include "telephony/store_watch.h"
#include "telephony/tapi_contract.h"
#include "telephony/telephony_status.h"

// The telephony runtime of one process: the provider host (loads the
// providers of the provider list, drives their life, numbers their line
// devices consecutively, receives their events and completions) and the
// state of the applications (their message queues, open lines, call handles
// and pending requests). It exists from the first lineInitializeExA of the
// process to the last lineShutdown; the functions of tapi_application.h are
// its interface.
//
// Threads: application threads call in; each provider has one worker thread
// that runs its TSPI functions in order; one dialog thread runs the
// providers' TUISPI dialog functions. Provider threads call the two callbacks
// at any time. One lock guards all tables; it is never held while provider
// code runs, and the callbacks only take it briefly, so a provider may raise
// events from within any TSPI function. Every task queued on a worker holds
// the runtime: a worker left running at shutdown (a provider that blocks)
// keeps it alive until its last task is done. A deadline thread fails the
// asynchronous requests a provider has not completed in time
// (request_deadline.h); their late completions are dropped.
namespace telephony {

struct ProviderEntry;

class Runtime : public std::enable_shared_from_this<Runtime> {
 public:
  // lineInitializeExA / lineShutdown: create and end the process's runtime.
  static LONG Initialize(LPHLINEAPP lphLineApp, LPCSTR appName, LPDWORD lpdwNumDevs, LPDWORD lpdwAPIVersion,
                         LINEINITIALIZEEXPARAMS* params);
  static LONG Shutdown(HLINEAPP hLineApp);
  // The checks of lineInitializeExA's arguments that come before anything
  // else: 0 or the LINEERR_ code (dwNeededSize set for a small structure).
  static LONG CheckInitializeArguments(LPHLINEAPP lphLineApp, LPDWORD lpdwNumDevs, LPDWORD lpdwAPIVersion,
                                       LINEINITIALIZEEXPARAMS* params);

  // The running runtime, or none.
  static std::shared_ptr<Runtime> Current();

  // Whether `hLineApp` is an application of this runtime.
  bool HasApp(HLINEAPP hLineApp);

  // A wait on a handle that is not (or no longer) an application's lasts its
  // time-out before it fails, so that a loop around it cannot spin while the
  // application restarts; an endless one fails at once.
  static void WaitOnInvalidHandle(DWORD timeoutMs);

  LONG GetMessage(HLINEAPP hLineApp, LINEMESSAGE* message, DWORD timeoutMs);
  DWORD WaitForEvent(HANDLE event, DWORD timeoutMs);
  void WakeEventWait(HANDLE event);
  LONG NegotiateAPIVersion(HLINEAPP hLineApp, DWORD deviceId, DWORD low, DWORD high, LPDWORD version,
                           LINEEXTENSIONID* extensionId);
  LONG GetDevCaps(HLINEAPP hLineApp, DWORD deviceId, DWORD apiVersion, LINEDEVCAPS* caps);
  LONG Open(HLINEAPP hLineApp, DWORD deviceId, LPHLINE lphLine, DWORD apiVersion, DWORD_PTR callbackInstance,
            DWORD privileges);
  LONG Close(HLINE hLine);
  LONG GetLineDevStatus(HLINE hLine, LINEDEVSTATUS* status);
  LONG MakeCall(HLINE hLine, LPHCALL lphCall, LPCSTR destination, DWORD countryCode,
                const LINECALLPARAMS* params);
  LONG Pickup(HLINE hLine, DWORD addressId, LPHCALL lphCall, LPCSTR destination, LPCSTR groupId);

  enum class CallRequest { Drop, Accept, Answer, Hold, Unhold };
  LONG RequestOnCall(HCALL hCall, CallRequest request);

  LONG DeallocateCall(HCALL hCall);
  LONG GetCallInfo(HCALL hCall, LINECALLINFO* info);
  LONG GetCallStatus(HCALL hCall, LINECALLSTATUS* status);
  LONG SetCallPrivilege(HCALL hCall, DWORD privilege);

  // For a daemon, whose applications live in other processes: which
  // application a line or call handle belongs to (0: none).
  HLINEAPP LineOwner(HLINE hLine);
  HLINEAPP CallOwner(HCALL hCall);

  // Brings the host in line with the store after it changed while the
  // host runs. A provider added to the list is loaded and its lines are
  // offered to every application with LINE_CREATE; a provider taken off the
  // list has its lines withdrawn (as below), is shut down and unloaded. A
  // loaded provider is asked again how many lines it has: a line added at
  // the end of its device numbers is offered with LINE_CREATE; a line gone
  // is closed under its applications (LINE_CLOSE, after which their
  // handles on it are invalid) and withdrawn with LINE_REMOVE, its device
  // identifier answering LINEERR_NODEVICE until the line comes back. A
  // provider whose new line would take a device identifier that another
  // provider's line holds keeps its lines as they are until the host
  // restarts. Called from any thread but a provider's.
  void Rescan();

  // Rescans whenever the store changes (telephony/store_watch.h), from a
  // thread of the runtime's own until the runtime stops; `afterRescan`
  // runs on that thread after each. Once per runtime: later calls do
  // nothing. The watch is left off when the store's folder cannot be
  // watched (changes are then seen at the next start).
  void WatchStore(std::function<void()> afterRescan = {});

  // The providers, lines and number of applications, for a status report.
  void Describe(TelephonyStatus* status);

  // A provider dialog to run in an application's process. The host is
  // called with the runtime's lock held: it only queues the dialog and
  // tells whether it could (false: the instance is freed at once). Once
  // the application is done (or gone), EndDialog(id) lets the provider
  // free the instance. Without a host, dialogs run on the runtime's
  // dialog thread in this process.
  struct HostedDialog {
    DWORD id = 0;
    std::string providerFile;
    std::string uiLibrary;
    std::vector<unsigned char> data;
  };
  using DialogHost = std::function<bool(HLINEAPP app, const HostedDialog& dialog)>;
  void SetDialogHost(DialogHost host);
  void EndDialog(DWORD dialogId);

  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

 private:
  struct Provider;
  struct Device;
  struct Call;
  struct App;
  struct AppLine {
    HLINEAPP app = 0;
    Device* device = nullptr;
    DWORD_PTR callbackInstance = 0;
    DWORD privileges = 0;
    DWORD apiVersion = 0;
  };
  struct AppCall {
    HLINE line = 0;
    std::shared_ptr<Call> call;
    DWORD privilege = 0;
    DWORD untoldPrivilege = 0;  // sent with the handle's first LINE_CALLSTATE, then 0
  };
  struct Request {
    HLINEAPP app = 0;
    DWORD_PTR callbackInstance = 0;
    HCALL newCall = 0;  // the handle a failed make call or pickup takes back
    std::chrono::steady_clock::time_point deadline;  // failed by the runtime then
  };
  struct DialogJob;

  // Provider callbacks (static: the contract gives them no context).
  static void LineEventProc(HTAPILINE htLine, HTAPICALL htCall, DWORD msg, DWORD_PTR p1, DWORD_PTR p2,
                            DWORD_PTR p3);
  static void CompletionProc(DRV_REQUESTID requestId, LONG result);
  static void LineCreateProc(HTAPILINE htLine, HTAPICALL htCall, DWORD msg, DWORD_PTR p1, DWORD_PTR p2,
                             DWORD_PTR p3);
  static void PhoneCreateProc(HTAPIPHONE htPhone, DWORD msg, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3);

  // Loads the listed providers; false when the provider list cannot be read.
  bool Start();
  // The deadline thread: fails each request whose deadline has passed.
  void WatchRequestDeadlines();
  void StartProvider(Provider& provider);
  void Stop();
  void OnLineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD msg, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3);
  void OnCompletion(DRV_REQUESTID requestId, LONG result);
  void OnCreateDialogInstance(DWORD providerKey, TUISPICREATEDIALOGINSTANCEPARAMS* params);
  void RunDialog(const std::shared_ptr<DialogJob>& job);
  // Lets the provider free the dialog instance, on its worker.
  void FreeDialog(const std::shared_ptr<DialogJob>& job);
  // The application to show a dialog of `provider`: the first with an
  // owner line on it, else the first with any line on it; 0 for none (m_mutex held).
  HLINEAPP DialogApp(const Provider* provider);

  // The following expect m_mutex to be held.
  void Enqueue(HLINEAPP app, DWORD device, DWORD message, DWORD_PTR callbackInstance, DWORD_PTR p1,
               DWORD_PTR p2, DWORD_PTR p3);
  // Notes a request the provider is to complete, with its deadline; its identifier.
  DWORD AddRequest(HLINEAPP app, DWORD_PTR callbackInstance, HCALL newCall);
  // Ends a pending request with `result`: LINE_REPLY to its application,
  // and the handle of a failed make call or pickup taken back.
  void FinishRequest(DWORD requestId, LONG result);
  // Gives a handle on the call to every privileged application line of its
  // device that has none yet (LINE_APPNEWCALL to those of version 2.0 on).
  void AnnounceCall(const std::shared_ptr<Call>& call);
  void DeliverCallState(const std::shared_ptr<Call>& call);
  void RemoveAppCall(HCALL hCall);
  // Forgets the call and lets its provider close it.
  void CloseProviderCall(const std::shared_ptr<Call>& call);
  HCALL FindAppCall(const Call* call, HLINE line);
  // Checks the application handle, then the device identifier: 0 with
  // *device set (when device is not null), or the LINEERR_ of the first
  // that fails.
  LONG FindAppDevice(HLINEAPP hLineApp, DWORD deviceId, Device** device);
  // A version (application or provider) this runtime speaks.
  static bool IsSupportedVersion(DWORD version);
  DWORD CountPrivilege(const Call* call, DWORD privilege);

  // The following expect m_openMutex to be held (or the runtime to be
  // starting) and m_mutex not to be held.
  // Loads a listed provider, numbering its lines from the end of the device
  // table on; they stay withdrawn until offered. Kept (for the status
  // report) also when it does not start.
  Provider* LoadProvider(const ProviderEntry& entry);
  // Negotiates the device's version and makes it usable; with `announce`,
  // every application is sent LINE_CREATE.
  void OfferDevice(Device* device, bool announce);
  // Rescan for the lines of one loaded provider.
  void RescanProviderLines(Provider* provider);
  // The permanent line identifier the provider gives its line
  // `providerLineId` (TSPI_lineGetDevCaps), or none when it cannot say.
  std::optional<DWORD> ReadLineIdentity(Provider* provider, DWORD providerLineId, DWORD version);
  // True when every line has an identity and no two share one.
  static bool Distinct(const std::vector<std::optional<DWORD>>& identities);
  // Closes the device's lines under their applications and withdraws it.
  void RemoveDevice(Device* device);
  // Withdraws the provider's lines, shuts it down and unloads it.
  void UnloadProvider(Provider* provider);

  // Closes one application line (m_openMutex held, m_mutex not held).
  LONG CloseLine(HLINE hLine);
  LONG StartCallRequest(HLINE hLine, LPHCALL lphCall, bool pickup, std::string destination, std::string group,
                        DWORD countryCode, DWORD addressId, const LINECALLPARAMS* params);

  std::mutex m_mutex;      // guards everything below but the workers' own state
  std::mutex m_openMutex;  // serialises opening and closing of provider lines
  HandleCounter m_handles;
  DWORD m_lastRequestId = 0;
  std::vector<std::unique_ptr<Provider>> m_providers;  // in provider-list order
  std::vector<std::unique_ptr<Device>> m_devices;      // index = device identifier
  std::unique_ptr<ProviderWorker> m_dialogWorker;
  HandleTable<std::shared_ptr<App>> m_apps;
  HandleTable<AppLine> m_lines;
  HandleTable<AppCall> m_appCalls;
  HandleTable<Device*> m_openDevices;          // HTAPILINE key -> device
  HandleTable<std::shared_ptr<Call>> m_calls;  // HTAPICALL key -> call
  HandleTable<Request> m_requests;             // request identifier -> request
  std::chrono::milliseconds m_requestDeadline{0};  // set at start
  std::condition_variable m_requestsChanged;       // a request came, or stopping
  bool m_stopping = false;
  std::thread m_deadlineWatch;
  DialogHost m_dialogHost;
  HandleTable<std::shared_ptr<DialogJob>> m_hostedDialogs;  // dialogs an application runs
  std::mutex m_watchMutex;                  // guards m_storeWatch
  std::unique_ptr<StoreWatch> m_storeWatch;  // last: its thread uses the rest
};

}  // namespace telephony
