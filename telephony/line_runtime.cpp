/*
 * Connects applications calling line functions to telephony service providers, which are loaded as
 * libraries, each with a worker thread that makes most calls into it. One shared runtime,
 * published through Current, is created by the first Initialize and stopped after the last
 * Shutdown. m_mutex guards the tables of applications, devices, lines, calls and requests, and
 * provider code is entered with it released. m_openMutex serialises opening, closing and
 * rescanning lines. Asynchronous requests get identifiers that end in a LINE_REPLY, either from
 * the provider's completion callback or from the deadline thread. Provider events become messages
 * on each application's own queue.
 */
#include "telephony/line_runtime.h"

#include <dlfcn.h>
#include <errno.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/trace_log.h"
#include "platform/system_root.h"
#include "platform/text_conversion.h"
#include "telephony/dialog_runner.h"
#include "telephony/message_queue.h"
#include "telephony/provider_folder.h"
#include "telephony/provider_list.h"
#include "telephony/request_deadline.h"
#include "telephony/var_struct.h"
#include "telephony/var_struct_narrowing.h"

namespace telephony {

namespace {

// The versions the runtime speaks with applications and providers.
constexpr DWORD kLowestVersion = 0x00010003;
// Also the version Initialize reports to every application and the cap NegotiateAPIVersion applies
// to what an application offers.
constexpr DWORD kHighestVersion = TAPI_CURRENT_VERSION;
// A provider that answers the first negotiation without writing a version
// (it has no provider object yet to ask) speaks this one.
constexpr DWORD kUnstatedProviderVersion = 0x00020002;
// How long each worker is given to end when stopped; a library whose worker has not ended by then
// stays mapped.
constexpr unsigned kWorkerStopMs = 5000;

std::mutex g_lifecycleMutex;  // initialisation and final shutdown of the runtime
std::mutex g_currentMutex;    // guards g_current
// Provider callbacks reach the runtime only through this pointer, so callbacks that arrive after
// Publish(nullptr) are dropped or answered with null.
std::shared_ptr<Runtime> g_current;

// Current hands out a copy of the shared pointer, so a caller keeps the runtime alive while it
// works, even after it is unpublished here.
void Publish(std::shared_ptr<Runtime> runtime) {
  std::lock_guard<std::mutex> lock(g_currentMutex);
  g_current = std::move(runtime);
}

// The result's 32-bit pattern is zero-extended, not sign-extended: -1 becomes 0xFFFFFFFF in the
// message parameter rather than an all-ones 64-bit value.
DWORD_PTR ResultParam(LONG result) {
  return static_cast<DWORD_PTR>(static_cast<DWORD>(result));
}

}  // namespace

// Entries are never erased from m_providers, so the Provider pointers held by devices, calls and
// dialog jobs stay valid after an unload.
struct Runtime::Provider {
  // Drawn from m_handles; the provider is given it as its HPROVIDER, and OnCreateDialogInstance
  // finds the provider by it.
  DWORD key = 0;  // HPROVIDER
  DWORD permanentId = 0;
  std::string fileName;
  std::unique_ptr<ProviderLibrary> library;
  std::unique_ptr<ProviderWorker> worker;
  // Settled by the initial negotiation; a device uses it when its own negotiation fails or returns
  // no version.
  DWORD tspiVersion = 0;
  // The table size when the provider was loaded: its first device identifier, and the line base
  // given to providerInit.
  DWORD lineBase = 0;
  DWORD numLines = 0;
  DWORD options = 0;
  // Set only once every step of StartProvider has succeeded; Stop and Rescan act only on providers
  // that have it set.
  bool initialised = false;
  bool unloaded = false;  // taken off the provider list while the host ran
};

// A device's id is also its index in m_devices, which FindAppDevice relies on; entries are never
// erased, only marked removed.
struct Runtime::Device {
  DWORD id = 0;  // the applications' device identifier, kept while the host runs
  Provider* provider = nullptr;
  // The identifier the provider knows the line by now: its base plus the
  // line's place in its list, which moves when a line before it goes.
  DWORD providerLineId = 0;
  // Which of the provider's lines this is (its permanent line identifier),
  // once read; how a line is recognised when the provider's list changed.
  std::optional<DWORD> identity;
  // Negotiated per line in OfferDevice; every later provider call for the line passes this
  // version.
  DWORD tspiVersion = 0;
  DWORD lineKey = 0;          // HTAPILINE of the current open, 0 while closed
  HDRVLINE hdLine = nullptr;  // used on the provider's worker only
  // The number of application lines on the device: the provider's line is opened when this goes
  // from 0 to 1 and closed when it falls back to 0.
  int opens = 0;
  bool removed = false;  // the provider no longer has this line; its identifier stays taken
};

// The runtime's side of one provider call, shared by every application handle (AppCall) on it; its
// key is the HTAPICALL the provider is given.
struct Runtime::Call {
  DWORD key = 0;  // HTAPICALL
  Device* device = nullptr;
  DWORD lineKey = 0;
  HDRVCALL hdCall = nullptr;  // written and read on the provider's worker only
  // Zero until the first LINE_CALLSTATE; DeallocateCall and SetCallPrivilege treat 0 like idle.
  DWORD state = 0;
  DWORD stateMode = 0;
  // When RemoveAppCall brings this to zero, the provider's call is closed.
  int handles = 0;      // application handles on the call
  std::string appName;  // of the application that placed, answered or accepted it first
};

struct Runtime::App {
  // Also handed out as the application's event handle, which WaitForEvent and WakeEventWait turn
  // back into this key.
  HLINEAPP handle = 0;
  std::string name;
  MessageQueue queue;
};

// The provider's dialog request with its library name and parameter bytes copied in; shared by the
// worker tasks until the provider is told to free the instance.
struct Runtime::DialogJob {
  Provider* provider = nullptr;
  HDRVDIALOGINSTANCE hdDlgInst = nullptr;
  HTAPIDIALOGINSTANCE htDlgInst = nullptr;
  std::u16string uiLibrary;
  std::vector<unsigned char> data;
};

Runtime::Runtime() = default;

// The flag is set under m_mutex before the notify, so WatchRequestDeadlines cannot miss it between
// its check and its wait.
Runtime::~Runtime() {
  // A runtime that never started its providers has no deadline thread;
  // every other one stopped it in Stop.
  if (m_deadlineWatch.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
    }
    m_requestsChanged.notify_all();
    m_deadlineWatch.join();
  }
}

// Returns null when no application has the runtime initialised.
std::shared_ptr<Runtime> Runtime::Current() {
  std::lock_guard<std::mutex> lock(g_currentMutex);
  return g_current;
}

// ---- Life of the runtime ------------------------------------------------------

LONG Runtime::Initialize(LPHLINEAPP lphLineApp, LPCSTR appName, LPDWORD lpdwNumDevs, LPDWORD lpdwAPIVersion,
                         LINEINITIALIZEEXPARAMS* params) {
  // Arguments are checked before the lifecycle lock. The lock is held through Start, so a second
  // Initialize waits until the first one's providers have started and then shares the same
  // runtime.
  FunctionTrace trace("lineInitializeExA()", TAPI);
  if (const LONG check = CheckInitializeArguments(lphLineApp, lpdwNumDevs, lpdwAPIVersion, params); check != 0) {
    return check;
  }
  std::lock_guard<std::mutex> lifecycle(g_lifecycleMutex);
  std::shared_ptr<Runtime> runtime = Current();
  if (!runtime) {
    runtime = std::make_shared<Runtime>();
    Publish(runtime);  // before the providers start: they may call back from init on
    // A store that cannot be read is no machine without providers.
    if (!runtime->Start()) {
      // Start fails only when the list cannot be read, before any thread exists, so the runtime is
      // simply dropped when this call returns.
      Publish(nullptr);
      return LINEERR_INIFILECORRUPT;
    }
  }
  auto app = std::make_shared<App>();
  std::lock_guard<std::mutex> lock(runtime->m_mutex);
  // Application handles come from the same counter as provider, line, call and dialog keys.
  app->handle = runtime->m_handles.Next();
  // Without a name of its own an application is known by its program's name.
  app->name = appName != nullptr && *appName != '\0' ? appName : program_invocation_short_name;
  runtime->m_apps.Add(app->handle, app);
  *lphLineApp = app->handle;
  *lpdwNumDevs = static_cast<DWORD>(runtime->m_devices.size());
  *lpdwAPIVersion = kHighestVersion;
  params->dwNeededSize = sizeof(LINEINITIALIZEEXPARAMS);
  params->dwUsedSize = sizeof(LINEINITIALIZEEXPARAMS);
  // The event handle is the application key itself; no operating-system event object stands behind
  // it.
  params->Handles.hEvent = KeyToHandle<HANDLE>(app->handle);
  TraceStream(TAPI) << "lineInitializeExA: application " << app->handle << " \"" << app->name << "\", "
                    << runtime->m_devices.size() << " devices" << std::endl;
  return 0;
}

// Validates the arguments without touching the runtime, so a bad call never creates or starts it.
LONG Runtime::CheckInitializeArguments(LPHLINEAPP lphLineApp, LPDWORD lpdwNumDevs, LPDWORD lpdwAPIVersion,
                                       LINEINITIALIZEEXPARAMS* params) {
  if (lphLineApp == nullptr || lpdwNumDevs == nullptr || lpdwAPIVersion == nullptr || params == nullptr) {
    return LINEERR_INVALPOINTER;
  }
  if (params->dwTotalSize < sizeof(LINEINITIALIZEEXPARAMS)) {
    // Tells the caller how large a structure to pass next time.
    params->dwNeededSize = sizeof(LINEINITIALIZEEXPARAMS);
    return LINEERR_STRUCTURETOOSMALL;
  }
  // Only event-handle notification: this system has no hidden windows and
  // no completion ports.
  if (params->dwOptions != LINEINITIALIZEEXOPTION_USEEVENT) {
    return LINEERR_INVALPARAM;
  }
  return 0;
}

// Works in three steps: collect the application's lines under m_mutex, close them under
// m_openMutex (CloseLine takes m_mutex itself), then remove the application. The last application
// unpublishes the runtime before stopping it, so callbacks raised while providers shut down find
// no runtime.
LONG Runtime::Shutdown(HLINEAPP hLineApp) {
  FunctionTrace trace("lineShutdown()", TAPI);
  std::lock_guard<std::mutex> lifecycle(g_lifecycleMutex);
  std::shared_ptr<Runtime> runtime = Current();
  if (!runtime) {
    return LINEERR_INVALAPPHANDLE;
  }
  std::vector<HLINE> lines;
  {
    std::lock_guard<std::mutex> lock(runtime->m_mutex);
    if (runtime->m_apps.Find(hLineApp) == nullptr) {
      return LINEERR_INVALAPPHANDLE;
    }
    for (auto& [handle, line] : runtime->m_lines) {
      if (line.app == hLineApp) {
        lines.push_back(handle);
      }
    }
  }
  {
    std::lock_guard<std::mutex> openLock(runtime->m_openMutex);
    for (HLINE line : lines) {
      runtime->CloseLine(line);
    }
  }
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(runtime->m_mutex);
    // Still present: applications are removed only here, under g_lifecycleMutex, which this call
    // holds.
    std::shared_ptr<App> app = *runtime->m_apps.Find(hLineApp);
    app->queue.Close();
    runtime->m_apps.Remove(hLineApp);
    // Requests in flight are not cancelled; their completions are still processed and
    // FinishRequest still runs.
    for (auto& [id, request] : runtime->m_requests) {
      if (request.app == hLineApp) {
        request.app = 0;  // its completion still arrives; nobody receives it
      }
    }
    last = runtime->m_apps.Empty();
  }
  if (last) {
    Publish(nullptr);
    runtime->Stop();
  }
  return 0;
}

// Reads the provider list, loads each provider in turn on its own worker, negotiates every line,
// then starts the deadline thread. A provider that fails to start does not fail Start; it stays
// listed with no lines.
bool Runtime::Start() {
  FunctionTrace trace("Runtime::Start()", TAPI);
  std::vector<ProviderEntry> entries;
  if (!ReadProviderList(&entries)) {
    TraceStream(ERROR) << "Runtime: the provider list cannot be read" << std::endl;
    return false;
  }
  m_dialogWorker = std::make_unique<ProviderWorker>("dialogs");
  for (const ProviderEntry& entry : entries) {
    LoadProvider(entry);
  }
  // Per-device negotiation, as the telephony service does after init.
  std::vector<Device*> devices;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Pointers are taken under the lock and negotiation runs without it, as OfferDevice waits on
    // the provider's worker and locks m_mutex itself.
    for (auto& device : m_devices) devices.push_back(device.get());
  }
  for (Device* device : devices) {
    // No LINE_CREATE here: no application exists yet, and the first one learns the count from
    // Initialize.
    OfferDevice(device, false);
  }
  m_requestDeadline = ReadRequestDeadline();
  // The thread uses this raw pointer; Stop or the destructor joins it before the runtime goes
  // away.
  m_deadlineWatch = std::thread([this] { WatchRequestDeadlines(); });
  return true;
}

// The key and line base are fixed under the lock before the provider starts. StartProvider then
// runs on the provider's worker while this thread waits for it.
Runtime::Provider* Runtime::LoadProvider(const ProviderEntry& entry) {
  auto provider = std::make_unique<Provider>();
  provider->permanentId = entry.permanentId;
  provider->fileName = entry.fileName;
  provider->worker = std::make_unique<ProviderWorker>(entry.fileName);
  Provider* raw = provider.get();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    provider->key = m_handles.Next();
    provider->lineBase = static_cast<DWORD>(m_devices.size());
    m_providers.push_back(std::move(provider));
  }
  raw->worker->Call([this, raw] {
    StartProvider(*raw);
    return LONG{0};
  });
  // A failed provider keeps its entry with no devices. Because Rescan counts every entry's
  // permanent identifier as known, it is not tried again until the next start.
  if (!raw->initialised) {
    raw->worker->Stop(kWorkerStopMs);
    return raw;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // Devices get consecutive identifiers from the base: a provider with base 3 and two lines gets
  // devices 3 and 4, whose provider line identifiers are 3 and 4 as well.
  for (DWORD i = 0; i < raw->numLines; ++i) {
    auto device = std::make_unique<Device>();
    device->id = raw->lineBase + i;
    device->providerLineId = device->id;
    device->provider = raw;
    device->removed = true;  // until offered
    m_devices.push_back(std::move(device));
  }
  return raw;
}

// Negotiates a TSPI version for one line on the provider's worker, and reads the line's permanent
// identity unless it is already known. With announce set, every application is sent LINE_CREATE
// with the device identifier as its first parameter.
void Runtime::OfferDevice(Device* device, bool announce) {
  Provider* provider = device->provider;
  const ProviderExports& e = provider->library->exports();
  DWORD version = 0;
  const DWORD providerLineId = device->providerLineId;
  const LONG result = provider->worker->Call(
      [&] { return e.lineNegotiateTSPIVersion(providerLineId, kLowestVersion, kHighestVersion, &version); });
  // A version of 0 from a failed negotiation makes ReadLineIdentity use the provider's version.
  const std::optional<DWORD> identity =
      device->identity ? device->identity : ReadLineIdentity(provider, providerLineId, version);
  std::lock_guard<std::mutex> lock(m_mutex);
  device->identity = identity;
  device->tspiVersion = result == 0 && version != 0 ? version : provider->tspiVersion;
  device->removed = false;
  if (!announce) {
    return;
  }
  TraceStream(TAPI) << "Runtime: " << provider->fileName << ": line " << device->id << " added" << std::endl;
  for (auto& [handle, app] : m_apps) {
    Enqueue(handle, 0, LINE_CREATE, 0, device->id, 0, 0);
  }
}

// Runs on the provider's worker.
void Runtime::StartProvider(Provider& provider) {
  // Each step must succeed before the next: find the file, load it, check the four required
  // exports, negotiate, enumerate, init. Any failure drops the library and leaves initialised
  // false, which LoadProvider then sees.
  const std::filesystem::path path = FindProviderFile(provider.fileName);
  if (path.empty()) {
    TraceStream(ERROR) << "Runtime: provider file not found: " << provider.fileName << std::endl;
    return;
  }
  std::string error;
  provider.library = ProviderLibrary::Load(path, &error);
  if (!provider.library) {
    TraceStream(ERROR) << "Runtime: cannot load " << path.string() << ": " << error << std::endl;
    return;
  }
  const ProviderExports& e = provider.library->exports();
  if (e.lineNegotiateTSPIVersion == nullptr || e.providerEnumDevices == nullptr ||
      e.providerInit == nullptr || e.providerShutdown == nullptr) {
    TraceStream(ERROR) << "Runtime: " << provider.fileName << " lacks a required TSPI export" << std::endl;
    provider.library.reset();
    return;
  }
  provider.tspiVersion = 0;
  // INITIALIZE_NEGOTIATION asks for the provider-wide version before any line exists.
  LONG result = e.lineNegotiateTSPIVersion(INITIALIZE_NEGOTIATION, kLowestVersion, kHighestVersion,
                                           &provider.tspiVersion);
  if (result == 0 && provider.tspiVersion == 0) {
    provider.tspiVersion = kUnstatedProviderVersion;
  }
  // Also rejects a version the provider wrote that lies outside the supported range.
  if (result != 0 || !IsSupportedVersion(provider.tspiVersion)) {
    TraceStream(ERROR) << "Runtime: " << provider.fileName << ": version negotiation failed: 0x" << std::hex
                       << static_cast<DWORD>(result) << std::dec << std::endl;
    provider.library.reset();
    return;
  }
  DWORD numLines = 0;
  DWORD numPhones = 0;
  // The enumeration callbacks only log; the line count comes back through numLines.
  result =
      e.providerEnumDevices(provider.permanentId, &numLines, &numPhones, KeyToHandle<HPROVIDER>(provider.key),
                            &Runtime::LineCreateProc, &Runtime::PhoneCreateProc);
  if (result != 0) {
    TraceStream(ERROR) << "Runtime: " << provider.fileName << ": device enumeration failed" << std::endl;
    provider.library.reset();
    return;
  }
  // The phone base is 0, and CompletionProc receives every asynchronous completion from this
  // provider.
  result = e.providerInit(provider.tspiVersion, provider.permanentId, provider.lineBase, 0, numLines,
                          numPhones, &Runtime::CompletionProc, &provider.options);
  if (result != 0) {
    TraceStream(ERROR) << "Runtime: " << provider.fileName << ": init failed: 0x" << std::hex
                       << static_cast<DWORD>(result) << std::dec << std::endl;
    provider.library.reset();
    return;
  }
  // Lines are counted only for a provider that reached this point; LoadProvider builds the devices
  // from this value.
  provider.numLines = numLines;
  provider.initialised = true;
  TraceStream(TAPI) << "Runtime: " << provider.fileName << " (" << provider.permanentId << "): " << numLines
                    << " lines from " << provider.lineBase << ", options 0x" << std::hex << provider.options
                    << std::dec << std::endl;
}

// Withdraws each live line (LINE_CLOSE, then LINE_REMOVE), shuts the provider down on its worker
// and stops the worker. The entry stays with unloaded set, so Describe hides it, and Rescan treats
// its identifier as known and does not load it again.
void Runtime::UnloadProvider(Provider* provider) {
  std::vector<Device*> devices;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& device : m_devices) {
      if (device->provider == provider && !device->removed) devices.push_back(device.get());
    }
  }
  for (Device* device : devices) {
    RemoveDevice(device);
  }
  provider->worker->Call([provider] {
    return provider->library->exports().providerShutdown(provider->tspiVersion, provider->permanentId);
  });
  provider->initialised = false;
  // What other threads still ask of it fails once the worker has ended; the
  // code is unmapped only then, when nothing can run it any more.
  const bool ended = provider->worker->Stop(kWorkerStopMs);
  std::lock_guard<std::mutex> lock(m_mutex);
  provider->numLines = 0;
  provider->unloaded = true;
  if (ended) {
    provider->library->Unload();
  } else {
    // The worker may still be running provider code, so the library stays mapped.
    provider->library->KeepLoaded();
  }
  TraceStream(TAPI) << "Runtime: " << provider->fileName << " (" << provider->permanentId
                    << ") taken off the provider list: " << devices.size() << " lines withdrawn, unloaded"
                    << std::endl;
}

// At most one store watch exists; a later call does nothing. A watch that fails to start is not
// kept, so a later call tries again. Each change rescans first, then runs afterRescan.
void Runtime::WatchStore(std::function<void()> afterRescan) {
  std::lock_guard<std::mutex> lock(m_watchMutex);
  if (m_storeWatch) {
    return;
  }
  auto watch = std::make_unique<StoreWatch>(platform::RegistryDatabasePath(),
                                            [this, afterRescan = std::move(afterRescan)] {
                                              Rescan();
                                              if (afterRescan) afterRescan();
                                            });
  if (!watch->Start()) {
    TraceStream(WARNING) << "Runtime: the store cannot be watched; lines added or removed are seen at the next start"
                         << std::endl;
    return;
  }
  m_storeWatch = std::move(watch);
}

// The order matters. The store watch goes first so no rescan runs alongside shutdown. Then the
// deadline thread, then the dialog thread, then each provider: shutdown is posted to its worker
// and the worker is stopped.
void Runtime::Stop() {
  FunctionTrace trace("Runtime::Stop()", TAPI);
  {
    // No rescan may start while the providers go down.
    std::lock_guard<std::mutex> lock(m_watchMutex);
    m_storeWatch.reset();
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_requestsChanged.notify_all();
  if (m_deadlineWatch.joinable()) {
    m_deadlineWatch.join();
  }
  if (m_dialogWorker) {
    m_dialogWorker->Stop(kWorkerStopMs);
  }
  for (auto& provider : m_providers) {
    Provider* p = provider.get();
    if (p->initialised) {
      // Posted with a runtime reference, so the runtime outlives the task even if Stop gives up
      // waiting. It runs after Publish(nullptr), so callbacks it raises reach no runtime.
      p->worker->Post([self = shared_from_this(), p] {
        p->library->exports().providerShutdown(p->tspiVersion, p->permanentId);
        p->initialised = false;
      });
    }
    // A library whose worker did not end in time is kept mapped, because its code may still run.
    if (!p->worker->Stop(kWorkerStopMs) && p->library) {
      p->library->KeepLoaded();
    }
  }
}

// ---- Lines that come and go ---------------------------------------------------------

void Runtime::Rescan() {
  // Runs under m_openMutex so no open or close interleaves with lines moving. Providers that are
  // no longer listed are unloaded, listed ones have their lines matched again, and identifiers
  // never seen before are loaded and their lines announced.
  FunctionTrace trace("Runtime::Rescan()", TAPI);
  std::lock_guard<std::mutex> openLock(m_openMutex);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stop has begun; providers must not be loaded or unloaded now.
    if (m_stopping) {
      return;
    }
  }
  std::vector<ProviderEntry> entries;
  if (!ReadProviderList(&entries)) {
    TraceStream(WARNING) << "Runtime: the provider list cannot be read; providers left as they are" << std::endl;
    return;
  }
  auto listed = [&entries](DWORD permanentId) {
    return std::any_of(entries.begin(), entries.end(),
                       [permanentId](const ProviderEntry& entry) { return entry.permanentId == permanentId; });
  };
  std::vector<Provider*> kept;
  std::vector<Provider*> gone;
  std::vector<DWORD> known;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& provider : m_providers) {
      known.push_back(provider->permanentId);
      // Providers that failed to start fall in neither group and are left alone.
      if (provider->initialised) {
        (listed(provider->permanentId) ? kept : gone).push_back(provider.get());
      }
    }
  }
  for (Provider* provider : gone) {
    UnloadProvider(provider);
  }
  for (Provider* provider : kept) {
    RescanProviderLines(provider);
  }
  // Only identifiers absent from every earlier entry are loaded, failed or unloaded ones included.
  for (const ProviderEntry& entry : entries) {
    if (std::find(known.begin(), known.end(), entry.permanentId) != known.end()) {
      continue;
    }
    Provider* provider = LoadProvider(entry);
    std::vector<Device*> devices;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto& device : m_devices) {
        if (device->provider == provider) devices.push_back(device.get());
      }
    }
    for (Device* device : devices) {
      OfferDevice(device, true);
    }
  }
}

// Matches the provider's new line list to its devices. Example: base 2, lines A, B, C as devices
// 2, 3, 4; B goes, and the provider now reports A and C. Device 3 has no place and is removed;
// device 4 keeps its identifier, and its provider line identifier becomes 3.
void Runtime::RescanProviderLines(Provider* provider) {
  const ProviderExports& e = provider->library->exports();
  DWORD numLines = 0;
  DWORD numPhones = 0;
  // Asked again only for its count: the provider keeps the handle and
  // callbacks it was given, which are the same.
  const LONG result = provider->worker->Call([&] {
    return e.providerEnumDevices(provider->permanentId, &numLines, &numPhones,
                                 KeyToHandle<HPROVIDER>(provider->key), &Runtime::LineCreateProc,
                                 &Runtime::PhoneCreateProc);
  });
  if (result != 0) {
    TraceStream(WARNING) << "Runtime: " << provider->fileName << ": lines not counted again: 0x" << std::hex
                         << static_cast<DWORD>(result) << std::dec << std::endl;
    return;
  }
  // Each line is recognised by its permanent identifier, so a line taken
  // from the middle of the provider's list is the one withdrawn, and the
  // lines after it keep their device identifiers under the applications
  // while the provider now counts them one place lower.
  std::vector<std::optional<DWORD>> identities(numLines);
  for (DWORD i = 0; i < numLines; ++i) {
    // Read at the provider's current positions, using its provider-wide version.
    identities[i] = ReadLineIdentity(provider, provider->lineBase + i, provider->tspiVersion);
  }
  if (!Distinct(identities)) {
    // Without identities the lines can only be told apart by their places.
    for (DWORD i = 0; i < numLines; ++i) identities[i].reset();
  }
  std::vector<Device*> slots;  // the provider's device identifiers, in order
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& device : m_devices) {
      if (device->provider == provider) slots.push_back(device.get());
    }
  }
  // Compares permanent identities when both sides have one, otherwise positions; the first
  // matching place wins.
  auto place = [&](const Device* device) -> std::optional<DWORD> {
    for (DWORD i = 0; i < numLines; ++i) {
      const bool same = identities[i] && device->identity ? *identities[i] == *device->identity
                                                          : device->providerLineId == provider->lineBase + i;
      if (same) return i;
    }
    return std::nullopt;
  };
  for (Device* device : slots) {
    // Open lines that are gone are withdrawn first, closing their handles before any slot is
    // reused.
    if (!device->removed && !place(device)) RemoveDevice(device);
  }
  // Lines the applications have keep their places before withdrawn ones
  // come back into theirs.
  std::vector<Device*> lines(numLines, nullptr);
  for (bool withdrawn : {false, true}) {
    for (Device* device : slots) {
      if (device->removed != withdrawn) continue;
      if (const std::optional<DWORD> at = place(device); at && lines[*at] == nullptr) lines[*at] = device;
    }
  }
  // A place still empty takes a withdrawn slot not placed yet. Failing that, a new device is
  // appended, which can only extend this provider's run of identifiers.
  for (DWORD i = 0; i < numLines; ++i) {
    if (lines[i] != nullptr) continue;
    // A line the host has not seen: the first identifier of the provider
    // that no line holds, else a new one at the end of the device table.
    for (Device* device : slots) {
      if (device->removed && std::find(lines.begin(), lines.end(), device) == lines.end()) {
        lines[i] = device;
        break;
      }
    }
    if (lines[i] != nullptr) continue;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Example: this provider holds devices 0 and 1 and another provider holds 2. Here end is 2 and
    // the table size is 3, so the new line is not added.
    const DWORD end = slots.empty() ? provider->lineBase : slots.back()->id + 1;
    if (end != m_devices.size()) {
      TraceStream(WARNING) << "Runtime: " << provider->fileName << " has " << numLines << " lines; device " << end
                           << " is another provider's, so its new lines are offered after a restart" << std::endl;
      continue;
    }
    auto added = std::make_unique<Device>();
    added->id = end;
    added->provider = provider;
    added->removed = true;  // until offered
    lines[i] = added.get();
    slots.push_back(added.get());
    m_devices.push_back(std::move(added));
  }
  DWORD counted = 0;
  for (DWORD i = 0; i < numLines; ++i) {
    Device* device = lines[i];
    if (device == nullptr) continue;
    bool offer = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (device->providerLineId != provider->lineBase + i) {
        TraceStream(TAPI) << "Runtime: " << provider->fileName << ": line " << device->id << " is now the provider's "
                          << provider->lineBase + i << std::endl;
      }
      device->providerLineId = provider->lineBase + i;
      // Only withdrawn devices are offered again. A reused slot takes the identity of the line now
      // in its place; a live device keeps the one it had.
      offer = device->removed;
      if (offer) device->identity = identities[i];
      ++counted;
    }
    if (offer) OfferDevice(device, true);
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // The count of placed lines, which is below the provider's count when some lines could not be
  // added.
  provider->numLines = counted;
}

// Asks the provider for the line's capabilities and keeps only dwPermanentLineID. There is room
// for 1024 bytes of variable data, and the result is empty when the export is missing or the call
// fails.
std::optional<DWORD> Runtime::ReadLineIdentity(Provider* provider, DWORD providerLineId, DWORD version) {
  const ProviderExports& e = provider->library->exports();
  if (e.lineGetDevCaps == nullptr) return std::nullopt;
  std::vector<unsigned char> bytes(sizeof(LINEDEVCAPS) + 1024);
  auto* caps = reinterpret_cast<LINEDEVCAPS*>(bytes.data());
  caps->dwTotalSize = static_cast<DWORD>(bytes.size());
  PresetVarStructure(caps);
  const LONG result = provider->worker->Call([&] {
    // A version of 0 means the line has none negotiated yet, so the provider's version is used.
    return e.lineGetDevCaps(providerLineId, version != 0 ? version : provider->tspiVersion, 0, caps);
  });
  if (result != 0) return std::nullopt;
  return caps->dwPermanentLineID;
}

// True only when every identity is present and none repeats; an empty list is true. Each entry is
// compared with all before it.
bool Runtime::Distinct(const std::vector<std::optional<DWORD>>& identities) {
  for (std::size_t i = 0; i < identities.size(); ++i) {
    if (!identities[i]) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (identities[j] == identities[i]) return false;
    }
  }
  return true;
}

// The device is marked removed first, so new opens fail with LINEERR_NODEVICE. Each open handle's
// application gets LINE_CLOSE and the handle is closed, then every application gets LINE_REMOVE.
// The caller must hold m_openMutex but not m_mutex.
void Runtime::RemoveDevice(Device* device) {
  std::vector<HLINE> open;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    device->removed = true;
    for (auto& [handle, line] : m_lines) {
      if (line.device == device) {
        // The line handle travels as the message's device field, as for every line message.
        Enqueue(line.app, handle, LINE_CLOSE, line.callbackInstance, 0, 0, 0);
        open.push_back(handle);
      }
    }
  }
  // Its applications' handles go with the line: what they ask on them later fails.
  for (HLINE line : open) {
    CloseLine(line);
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  TraceStream(TAPI) << "Runtime: " << device->provider->fileName << ": line " << device->id << " removed, "
                    << open.size() << " open handles closed" << std::endl;
  for (auto& [handle, app] : m_apps) {
    Enqueue(handle, 0, LINE_REMOVE, 0, device->id, 0, 0);
  }
}

// ---- Provider callbacks ---------------------------------------------------------

void Runtime::LineEventProc(HTAPILINE htLine, HTAPICALL htCall, DWORD msg, DWORD_PTR p1, DWORD_PTR p2,
                            DWORD_PTR p3) {
  // The event callback given to the provider in lineOpen. With no runtime, a LINE_NEWCALL is still
  // answered, with a null handle written through p2, so the provider does not keep the call.
  if (std::shared_ptr<Runtime> runtime = Current()) {
    runtime->OnLineEvent(htLine, htCall, msg, p1, p2, p3);
  } else if (msg == LINE_NEWCALL && p2 != 0) {
    *reinterpret_cast<HTAPICALL*>(p2) = nullptr;
  }
}

// Completions that arrive after the runtime is unpublished are discarded.
void Runtime::CompletionProc(DRV_REQUESTID requestId, LONG result) {
  if (std::shared_ptr<Runtime> runtime = Current()) {
    runtime->OnCompletion(requestId, result);
  }
}

void Runtime::LineCreateProc(HTAPILINE, HTAPICALL, DWORD msg, DWORD_PTR p1, DWORD_PTR, DWORD_PTR) {
  // Devices are counted at start; a device created later is not offered.
  TraceStream(TAPI) << "Runtime: provider message " << msg << " (0x" << std::hex << p1 << std::dec
                    << ") at enumeration ignored" << std::endl;
}

// Phones are counted by providers but never used here.
void Runtime::PhoneCreateProc(HTAPIPHONE, DWORD msg, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  TraceStream(TAPI) << "Runtime: phone message " << msg << " ignored: no phone devices" << std::endl;
}

// Dialog creation is handled before m_mutex is taken because OnCreateDialogInstance locks it
// itself. Every other message is handled under m_mutex, and the line is identified by the
// HTAPILINE key of its current open.
void Runtime::OnLineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD msg, DWORD_PTR p1, DWORD_PTR p2,
                          DWORD_PTR p3) {
  TraceStream(TAPI) << "Runtime: event " << msg << " line " << HandleToKey(htLine) << " call "
                    << HandleToKey(htCall) << " 0x" << std::hex << p1 << " 0x" << p2 << " 0x" << p3
                    << std::dec << std::endl;
  if (msg == LINE_CREATEDIALOGINSTANCE) {
    OnCreateDialogInstance(HandleToKey(htLine), reinterpret_cast<TUISPICREATEDIALOGINSTANCEPARAMS*>(p1));
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  switch (msg) {
    // p1 carries the provider's call handle and p2 points to where the runtime's HTAPICALL is
    // written. The new call has no application handles until AnnounceCall or DeliverCallState
    // gives it some.
    case LINE_NEWCALL: {
      auto* out = reinterpret_cast<HTAPICALL*>(p2);
      Device** device = m_openDevices.Find(HandleToKey(htLine));
      if (out == nullptr) {
        return;
      }
      if (device == nullptr) {
        TraceStream(WARNING) << "Runtime: LINE_NEWCALL for a line that is not open" << std::endl;
        *out = nullptr;
        return;
      }
      auto call = std::make_shared<Call>();
      call->key = m_handles.Next();
      call->device = *device;
      call->lineKey = (*device)->lineKey;
      call->hdCall = reinterpret_cast<HDRVCALL>(p1);
      m_calls.Add(call->key, call);
      *out = KeyToHandle<HTAPICALL>(call->key);
      return;
    }
    case LINE_CALLSTATE: {
      std::shared_ptr<Call>* call = m_calls.Find(HandleToKey(htCall));
      if (call == nullptr) {
        return;
      }
      (*call)->state = static_cast<DWORD>(p1);
      (*call)->stateMode = static_cast<DWORD>(p2);
      DeliverCallState(*call);
      return;
    }
    case LINE_CALLINFO: {
      std::shared_ptr<Call>* call = m_calls.Find(HandleToKey(htCall));
      if (call == nullptr) {
        return;
      }
      // A provider may describe a new call before its first state: the
      // applications learn of the call now, so that they can read it.
      AnnounceCall(*call);
      for (auto& [handle, appCall] : m_appCalls) {
        if (appCall.call == *call) {
          const AppLine* line = m_lines.Find(appCall.line);
          // Forwarded per application handle with the changed-fields mask from p1.
          if (line != nullptr) Enqueue(line->app, handle, LINE_CALLINFO, line->callbackInstance, p1, 0, 0);
        }
      }
      return;
    }
    // Line-wide messages go to every application line on the device with the provider's parameters
    // unchanged.
    case LINE_CLOSE:
    case LINE_LINEDEVSTATE:
    case LINE_ADDRESSSTATE:
    case LINE_DEVSPECIFIC:
    case LINE_DEVSPECIFICFEATURE: {
      Device** device = m_openDevices.Find(HandleToKey(htLine));
      if (device == nullptr) {
        return;
      }
      for (auto& [handle, line] : m_lines) {
        if (line.device == *device) {
          Enqueue(line.app, handle, msg, line.callbackInstance, p1, p2, p3);
        }
      }
      return;
    }
    // Any other message is dropped.
    default:
      return;
  }
}

// Finds the request the provider completed and sends its LINE_REPLY; unknown identifiers are only
// logged.
void Runtime::OnCompletion(DRV_REQUESTID requestId, LONG result) {
  TraceStream(TAPI) << "Runtime: completion " << requestId << " 0x" << std::hex << static_cast<DWORD>(result)
                    << std::dec << std::endl;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_requests.Find(requestId) == nullptr) {
    // Also the late completion of a request the runtime has failed.
    TraceStream(WARNING) << "Runtime: completion of unknown request " << requestId << std::endl;
    return;
  }
  FinishRequest(requestId, result);
}

// Runs with m_mutex held. The request is copied before removal because Remove invalidates the
// pointer. The reply carries the request identifier in p1 and the result in p2.
void Runtime::FinishRequest(DWORD requestId, LONG result) {
  const Request done = *m_requests.Find(requestId);
  m_requests.Remove(requestId);
  if (result != 0 && done.newCall != 0) {
    // May close the provider's call too, when this was its only handle.
    RemoveAppCall(done.newCall);  // the handle of a failed make call is not valid
  }
  if (done.app != 0) {
    Enqueue(done.app, 0, LINE_REPLY, done.callbackInstance, requestId, ResultParam(result), 0);
  }
}

// Holds m_mutex except while waiting. Each pass fails every expired request, then sleeps until the
// earliest remaining deadline, or until notified when no request is pending. AddRequest and Stop
// notify, so a new request and shutdown are seen at once.
void Runtime::WatchRequestDeadlines() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stopping) {
    const auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::time_point::max();
    std::vector<DWORD> expired;
    for (auto& [id, request] : m_requests) {
      if (request.deadline <= now) {
        expired.push_back(id);
      } else {
        next = std::min(next, request.deadline);
      }
    }
    // Expired identifiers are collected first, because FinishRequest removes entries from the
    // table being walked.
    for (DWORD id : expired) {
      TraceStream(WARNING) << "Runtime: request " << id << " not completed within " << m_requestDeadline.count()
                           << " ms; failed" << std::endl;
      FinishRequest(id, LINEERR_OPERATIONFAILED);
    }
    if (next == std::chrono::steady_clock::time_point::max()) {
      m_requestsChanged.wait(lock);
    } else {
      m_requestsChanged.wait_until(lock, next);
    }
  }
}

// Finds the provider by the key the provider gave as its line handle, gives the instance a runtime
// handle and copies the parameters. With a dialog host, the dialog goes to an application using
// the provider's lines; without one, it runs on the dialog thread. A dialog nobody takes is freed
// at once.
void Runtime::OnCreateDialogInstance(DWORD providerKey, TUISPICREATEDIALOGINSTANCEPARAMS* params) {
  if (params == nullptr) {
    return;
  }
  auto job = std::make_shared<DialogJob>();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& provider : m_providers) {
      if (provider->key == providerKey) {
        job->provider = provider.get();
      }
    }
    if (job->provider == nullptr || !m_dialogWorker) {
      TraceStream(WARNING) << "Runtime: LINE_CREATEDIALOGINSTANCE from an unknown provider" << std::endl;
      // A null instance handle tells the provider no dialog exists.
      params->htDlgInst = nullptr;
      return;
    }
    job->htDlgInst = KeyToHandle<HTAPIDIALOGINSTANCE>(m_handles.Next());
  }
  job->hdDlgInst = params->hdDlgInst;
  if (params->lpszUIDLLName != nullptr) {
    job->uiLibrary = params->lpszUIDLLName;
  }
  if (params->lpParams != nullptr && params->dwSize > 0) {
    const auto* bytes = static_cast<const unsigned char*>(params->lpParams);
    job->data.assign(bytes, bytes + params->dwSize);
  }
  // Written back to the provider before the dialog runs or is handed on.
  params->htDlgInst = job->htDlgInst;
  // A daemon hands the dialog to an application that uses the provider's lines.
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_dialogHost) {
      const DWORD id = HandleToKey(job->htDlgInst);
      const HLINEAPP app = DialogApp(job->provider);
      m_hostedDialogs.Add(id, job);
      HostedDialog hosted{id, job->provider->fileName, platform::ToSingleByte(job->uiLibrary), job->data};
      // The host is called with m_mutex held, so it must not call any Runtime method that takes
      // m_mutex. A hosted dialog stays in m_hostedDialogs until EndDialog.
      if (app != 0 && m_dialogHost(app, hosted)) {
        return;
      }
      m_hostedDialogs.Remove(id);
      TraceStream(WARNING) << "Runtime: no application to show the provider's dialog" << std::endl;
    }
  }
  // Reached when a host exists but nobody took the dialog.
  if (m_dialogHost) {
    FreeDialog(job);
    return;
  }
  // Post fails once Stop has stopped the dialog thread.
  if (!m_dialogWorker->Post([self = shared_from_this(), job] { self->RunDialog(job); })) {
    TraceStream(WARNING) << "Runtime: dialog not started: shutting down" << std::endl;
  }
}

// Runs on the dialog thread, as TAPI runs the dialog in the application.
void Runtime::RunDialog(const std::shared_ptr<DialogJob>& job) {
  // The provider's dialog function is passed as null when its library is gone; the instance is
  // freed either way once the dialog returns.
  RunGenericDialog(platform::ToSingleByte(job->uiLibrary),
                   job->provider->library ? job->provider->library->exports().uiProviderGenericDialog : nullptr,
                   job->htDlgInst, job->data);
  FreeDialog(job);
}

// Frees the provider's dialog instance on the provider's worker. The task holds the runtime and
// the job alive. Nothing is sent when the library is gone or lacks the export.
void Runtime::FreeDialog(const std::shared_ptr<DialogJob>& job) {
  Provider* provider = job->provider;
  if (provider->library && provider->library->exports().providerFreeDialogInstance != nullptr) {
    provider->worker->Post([self = shared_from_this(), provider, job] {
      provider->library->exports().providerFreeDialogInstance(job->hdDlgInst);
    });
  }
}

// A host set here affects only dialogs created after it.
void Runtime::SetDialogHost(DialogHost host) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dialogHost = std::move(host);
}

// An identifier that is not hosted is ignored, so a second EndDialog for the same dialog does
// nothing.
void Runtime::EndDialog(DWORD dialogId) {
  std::shared_ptr<DialogJob> job;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::shared_ptr<DialogJob>* found = m_hostedDialogs.Find(dialogId)) {
      job = *found;
      m_hostedDialogs.Remove(dialogId);
    }
  }
  if (job) {
    FreeDialog(job);
  }
}

// Runs with m_mutex held. Returns the first application found with an owner line on one of the
// provider's devices, else the first application with any such line, else 0.
HLINEAPP Runtime::DialogApp(const Provider* provider) {
  HLINEAPP any = 0;
  for (auto& [handle, line] : m_lines) {
    if (line.device->provider != provider) {
      continue;
    }
    if ((line.privileges & LINECALLPRIVILEGE_OWNER) != 0) {
      return line.app;
    }
    if (any == 0) {
      any = line.app;
    }
  }
  return any;
}

// 0 for an unknown line handle.
HLINEAPP Runtime::LineOwner(HLINE hLine) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const AppLine* line = m_lines.Find(hLine);
  return line != nullptr ? line->app : 0;
}

// The application of the line that the call handle belongs to, or 0 when either is unknown.
HLINEAPP Runtime::CallOwner(HCALL hCall) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const AppCall* call = m_appCalls.Find(hCall);
  const AppLine* line = call != nullptr ? m_lines.Find(call->line) : nullptr;
  return line != nullptr ? line->app : 0;
}

// Fills a snapshot under m_mutex. Providers that failed to start are listed as not loaded, while
// unloaded ones are left out. Removed lines are left out, and applications are counted by walking
// the table.
void Runtime::Describe(TelephonyStatus* status) {
  std::lock_guard<std::mutex> lock(m_mutex);
  status->providers.clear();
  status->lines.clear();
  for (const auto& provider : m_providers) {
    if (provider->unloaded) continue;  // off the list
    status->providers.push_back(TelephonyStatus::Provider{provider->permanentId, provider->fileName,
                                                          provider->library != nullptr, provider->lineBase,
                                                          provider->numLines});
  }
  for (const auto& device : m_devices) {
    if (device->removed) continue;
    status->lines.push_back(TelephonyStatus::Line{device->id, device->provider->permanentId,
                                                  static_cast<DWORD>(device->opens)});
  }
  DWORD applications = 0;
  for (auto& entry : m_apps) {
    (void)entry;
    ++applications;
  }
  status->applications = applications;
}

// ---- Helpers (m_mutex held) -------------------------------------------------------

void Runtime::Enqueue(HLINEAPP app, DWORD device, DWORD message, DWORD_PTR callbackInstance, DWORD_PTR p1,
                      DWORD_PTR p2, DWORD_PTR p3) {
  // Runs with m_mutex held. A message for an unknown application, including application 0 set by
  // Shutdown, is dropped.
  std::shared_ptr<App>* target = m_apps.Find(app);
  if (target == nullptr) {
    return;
  }
  (*target)->queue.Push(LINEMESSAGE{device, message, callbackInstance, p1, p2, p3});
}

// Identifiers run from 1 to 0x7FFFFFFF and skip those still pending: after 0x7FFFFFFF, (0x7FFFFFFF
// % 0x7FFFFFFF) + 1 gives 1. Being positive, they can be returned as a LONG next to negative
// errors.
DWORD Runtime::AddRequest(HLINEAPP app, DWORD_PTR callbackInstance, HCALL newCall) {
  do {
    m_lastRequestId = (m_lastRequestId % 0x7FFFFFFF) + 1;
  } while (m_requests.Find(m_lastRequestId) != nullptr);
  m_requests.Add(m_lastRequestId,
                 Request{app, callbackInstance, newCall, std::chrono::steady_clock::now() + m_requestDeadline});
  // Wakes the deadline thread, which may be sleeping past this request's deadline.
  m_requestsChanged.notify_all();
  return m_lastRequestId;
}

// 0 when the line holds no handle on the call.
HCALL Runtime::FindAppCall(const Call* call, HLINE line) {
  for (auto& [handle, appCall] : m_appCalls) {
    if (appCall.call.get() == call && appCall.line == line) {
      return handle;
    }
  }
  return 0;
}

// Counts the handles on the call that currently hold exactly this privilege.
DWORD Runtime::CountPrivilege(const Call* call, DWORD privilege) {
  DWORD count = 0;
  for (auto& [handle, appCall] : m_appCalls) {
    if (appCall.call.get() == call && appCall.privilege == privilege) {
      ++count;
    }
  }
  return count;
}

// Every application line on the call's device with a call privilege gets
// a handle on the call.
void Runtime::AnnounceCall(const std::shared_ptr<Call>& call) {
  // The owner privilege wins when a line asks for both. The handle's privilege is recorded a
  // second time, as the privilege still to be reported. Lines opened below API 2.0 get the handle
  // without a LINE_APPNEWCALL.
  for (auto& [lineHandle, line] : m_lines) {
    if (line.device != call->device || FindAppCall(call.get(), lineHandle) != 0 ||
        (line.privileges & (LINECALLPRIVILEGE_OWNER | LINECALLPRIVILEGE_MONITOR)) == 0) {
      continue;
    }
    const DWORD privilege = (line.privileges & LINECALLPRIVILEGE_OWNER) != 0 ? LINECALLPRIVILEGE_OWNER
                                                                             : LINECALLPRIVILEGE_MONITOR;
    const HCALL handle = m_handles.Next();
    m_appCalls.Add(handle, AppCall{lineHandle, call, privilege, privilege});
    ++call->handles;
    if (line.apiVersion >= TAPI_VERSION2_0) {
      Enqueue(line.app, lineHandle, LINE_APPNEWCALL, line.callbackInstance, 0, handle, privilege);
    }
  }
}

// The first state on a handle the runtime gave out carries its privilege.
void Runtime::DeliverCallState(const std::shared_ptr<Call>& call) {
  // Announcing first gives handles to lines opened after the call was created, so they receive
  // this state too.
  AnnounceCall(call);
  for (auto& [handle, appCall] : m_appCalls) {
    if (appCall.call != call) {
      continue;
    }
    const AppLine* line = m_lines.Find(appCall.line);
    if (line != nullptr) {
      Enqueue(line->app, handle, LINE_CALLSTATE, line->callbackInstance, call->state, call->stateMode,
              appCall.untoldPrivilege);
    }
    // Cleared even when the line is gone, so the privilege is reported at most once per handle.
    appCall.untoldPrivilege = 0;
  }
}

// Takes an application's call handle back; the provider closes the call
// when the last handle is gone.
void Runtime::RemoveAppCall(HCALL hCall) {
  // The call is kept by a local reference so it outlives the removal of its last AppCall.
  AppCall* appCall = m_appCalls.Find(hCall);
  if (appCall == nullptr) {
    return;
  }
  std::shared_ptr<Call> call = appCall->call;
  m_appCalls.Remove(hCall);
  if (--call->handles > 0) {
    return;
  }
  CloseProviderCall(call);
}

// The call leaves m_calls at once. The close is posted to the worker, which checks hdCall there
// because hdCall is only touched on that thread; nothing is sent when the provider lacks
// lineCloseCall.
void Runtime::CloseProviderCall(const std::shared_ptr<Call>& call) {
  m_calls.Remove(call->key);
  Provider* provider = call->device->provider;
  if (provider->library->exports().lineCloseCall != nullptr) {
    provider->worker->Post([self = shared_from_this(), provider, call] {
      if (call->hdCall != nullptr) {
        provider->library->exports().lineCloseCall(call->hdCall);
      }
    });
  }
}

// ---- Application functions ------------------------------------------------------

void Runtime::WaitOnInvalidHandle(DWORD timeoutMs) {
  // An invalid handle costs the whole timeout, so a caller polling with one does not spin;
  // INFINITE returns at once instead of blocking forever.
  if (timeoutMs != INFINITE) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
  }
}

bool Runtime::HasApp(HLINEAPP hLineApp) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_apps.Find(hLineApp) != nullptr;
}

// The queue is taken under m_mutex and waited on without it, so providers can enqueue meanwhile.
// The reference keeps the queue alive if Shutdown removes the application during the wait.
LONG Runtime::GetMessage(HLINEAPP hLineApp, LINEMESSAGE* message, DWORD timeoutMs) {
  std::shared_ptr<App> app;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::shared_ptr<App>* found = m_apps.Find(hLineApp)) {
      app = *found;
    }
  }
  if (!app) {
    WaitOnInvalidHandle(timeoutMs);
    return LINEERR_INVALAPPHANDLE;
  }
  if (message == nullptr) {
    return LINEERR_INVALPOINTER;
  }
  return app->queue.Take(message, timeoutMs);
}

// Does nothing for a handle that is not an application's.
void Runtime::WakeEventWait(HANDLE event) {
  std::shared_ptr<App> app;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::shared_ptr<App>* found = m_apps.Find(HandleToKey(event))) {
      app = *found;
    }
  }
  if (app) app->queue.Wake();
}

// Returns WAIT_FAILED for an unknown handle, after the timeout.
DWORD Runtime::WaitForEvent(HANDLE event, DWORD timeoutMs) {
  std::shared_ptr<App> app;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::shared_ptr<App>* found = m_apps.Find(HandleToKey(event))) {
      app = *found;
    }
  }
  if (!app) {
    WaitOnInvalidHandle(timeoutMs);
    return WAIT_FAILED;
  }
  return app->queue.Wait(timeoutMs);
}

// Both bounds are inclusive.
bool Runtime::IsSupportedVersion(DWORD version) {
  return version >= kLowestVersion && version <= kHighestVersion;
}

// Runs with m_mutex held; the checks run in order. An identifier equal to the table size gives
// LINEERR_BADDEVICEID, and a withdrawn line gives LINEERR_NODEVICE.
LONG Runtime::FindAppDevice(HLINEAPP hLineApp, DWORD deviceId, Device** device) {
  if (m_apps.Find(hLineApp) == nullptr) {
    return LINEERR_INVALAPPHANDLE;
  }
  if (deviceId >= m_devices.size()) {
    return LINEERR_BADDEVICEID;
  }
  if (m_devices[deviceId]->removed) {
    return LINEERR_NODEVICE;
  }
  if (device != nullptr) {
    *device = m_devices[deviceId].get();
  }
  return 0;
}

// Agrees the highest version both sides speak: the application's high, capped at the highest. The
// low end is only checked for overlap, so a range starting below the lowest still succeeds. No
// extensions exist, so the extension identifier is zeroed.
LONG Runtime::NegotiateAPIVersion(HLINEAPP hLineApp, DWORD deviceId, DWORD low, DWORD high, LPDWORD version,
                                  LINEEXTENSIONID* extensionId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (const LONG found = FindAppDevice(hLineApp, deviceId, nullptr); found != 0) {
    return found;
  }
  if (version == nullptr) {
    return LINEERR_INVALPOINTER;
  }
  if (low > high || high < kLowestVersion || low > kHighestVersion) {
    return LINEERR_INCOMPATIBLEAPIVERSION;
  }
  *version = std::min(high, kHighestVersion);
  if (extensionId != nullptr) {
    *extensionId = LINEEXTENSIONID{};
  }
  return 0;
}

// The provider fills a wide-character buffer of the caller's size, which is then narrowed into the
// caller's structure. The device's negotiated TSPI version is used; apiVersion is only checked for
// range.
LONG Runtime::GetDevCaps(HLINEAPP hLineApp, DWORD deviceId, DWORD apiVersion, LINEDEVCAPS* caps) {
  Device* device = nullptr;
  DWORD providerLineId = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const LONG found = FindAppDevice(hLineApp, deviceId, &device); found != 0) {
      return found;
    }
    providerLineId = device->providerLineId;
  }
  if (!IsSupportedVersion(apiVersion)) {
    return LINEERR_INCOMPATIBLEAPIVERSION;
  }
  if (const LONG check = CheckVarStructure(caps); check != 0) {
    return check;
  }
  const ProviderExports& e = device->provider->library->exports();
  if (e.lineGetDevCaps == nullptr) {
    return LINEERR_OPERATIONUNAVAIL;
  }
  const DWORD total = caps->dwTotalSize;
  std::vector<unsigned char> wide(total);
  auto* wideCaps = reinterpret_cast<LINEDEVCAPS*>(wide.data());
  wideCaps->dwTotalSize = total;
  PresetVarStructure(wideCaps);
  const LONG result = device->provider->worker->Call(
      [&] { return e.lineGetDevCaps(providerLineId, device->tspiVersion, 0, wideCaps); });
  if (result != 0) {
    return result;
  }
  NarrowVarStructure(wide.data(), total, sizeof(LINEDEVCAPS), DevCapsFields(),
                     reinterpret_cast<unsigned char*>(caps));
  // Set after narrowing, since every string in the caller's structure is now single-byte.
  caps->dwStringFormat = STRINGFORMAT_ASCII;
  return 0;
}

// Only the first open of a device opens the provider's line; later opens add an application line.
// Every path that changes the open count holds m_openMutex, so the count read below stays valid
// without m_mutex. Example: OWNER together with NONE is refused, while 0 passes.
LONG Runtime::Open(HLINEAPP hLineApp, DWORD deviceId, LPHLINE lphLine, DWORD apiVersion,
                   DWORD_PTR callbackInstance, DWORD privileges) {
  FunctionTrace trace("lineOpenA()", TAPI);
  constexpr DWORD kPrivilegeBits =
      LINECALLPRIVILEGE_NONE | LINECALLPRIVILEGE_MONITOR | LINECALLPRIVILEGE_OWNER;
  constexpr DWORD kOptionBits = LINEOPENOPTION_SINGLEADDRESS | LINEOPENOPTION_PROXY;
  std::lock_guard<std::mutex> openLock(m_openMutex);
  Device* device = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const LONG found = FindAppDevice(hLineApp, deviceId, &device); found != 0) {
      return found;
    }
    if (lphLine == nullptr) {
      return LINEERR_INVALPOINTER;
    }
    if (!IsSupportedVersion(apiVersion)) {
      return LINEERR_INCOMPATIBLEAPIVERSION;
    }
    // No privilege at all is accepted as "none" (a line opened only to watch
    // its state); NONE cannot be combined with the others.
    if ((privileges & ~(kPrivilegeBits | kOptionBits)) != 0 ||
        ((privileges & LINECALLPRIVILEGE_NONE) != 0 &&
         (privileges & (kPrivilegeBits & ~LINECALLPRIVILEGE_NONE)) != 0)) {
      return LINEERR_INVALPRIVSELECT;
    }
  }
  if (device->opens == 0) {
    const ProviderExports& e = device->provider->library->exports();
    if (e.lineOpen == nullptr) {
      return LINEERR_OPERATIONUNAVAIL;
    }
    DWORD lineKey = 0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      lineKey = m_handles.Next();
      // Registered before the provider's call so that events raised during it find the device.
      m_openDevices.Add(lineKey, device);  // events raised inside TSPI_lineOpen are accepted
      device->lineKey = lineKey;
    }
    const LONG result = device->provider->worker->Call([&] {
      return e.lineOpen(device->providerLineId, KeyToHandle<HTAPILINE>(lineKey), &device->hdLine,
                        device->tspiVersion,
                        &Runtime::LineEventProc);
    });
    // A failed provider open undoes the registration, and no application line is created.
    if (result != 0) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_openDevices.Remove(lineKey);
      device->lineKey = 0;
      return result;
    }
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  ++device->opens;
  const HLINE handle = m_handles.Next();
  // Option bits are dropped; only the privilege bits are kept for AnnounceCall and DialogApp.
  m_lines.Add(handle, AppLine{hLineApp, device, callbackInstance, privileges & kPrivilegeBits, apiVersion});
  *lphLine = handle;
  return 0;
}

LONG Runtime::Close(HLINE hLine) {
  FunctionTrace trace("lineClose()", TAPI);
  std::lock_guard<std::mutex> openLock(m_openMutex);
  return CloseLine(hLine);
}

LONG Runtime::GetLineDevStatus(HLINE hLine, LINEDEVSTATUS* status) {
  // Held while the provider fills it: the line cannot close meanwhile.
  std::lock_guard<std::mutex> openLock(m_openMutex);
  Device* device = nullptr;
  DWORD opens = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const AppLine* line = m_lines.Find(hLine);
    if (line == nullptr) {
      return LINEERR_INVALLINEHANDLE;
    }
    device = line->device;
    // The runtime's open count, which replaces the provider's in the reply.
    opens = static_cast<DWORD>(device->opens);
  }
  if (const LONG check = CheckVarStructure(status); check != 0) {
    return check;
  }
  const ProviderExports& e = device->provider->library->exports();
  if (e.lineGetLineDevStatus == nullptr) {
    return LINEERR_OPERATIONUNAVAIL;
  }
  const DWORD total = status->dwTotalSize;
  std::vector<unsigned char> wide(total);
  auto* wideStatus = reinterpret_cast<LINEDEVSTATUS*>(wide.data());
  wideStatus->dwTotalSize = total;
  PresetVarStructure(wideStatus);
  const LONG result =
      device->provider->worker->Call([&] { return e.lineGetLineDevStatus(device->hdLine, wideStatus); });
  if (result != 0) {
    return result;
  }
  NarrowVarStructure(wide.data(), total, sizeof(LINEDEVSTATUS), LineDevStatusFields(),
                     reinterpret_cast<unsigned char*>(status));
  status->dwNumOpens = opens;
  return 0;
}

// The caller holds m_openMutex. The line's call handles are taken back first. At the last open,
// calls no application holds are closed and the line key is unregistered, so late events for it
// are dropped. The provider's lineClose runs on its worker with m_mutex released.
LONG Runtime::CloseLine(HLINE hLine) {
  Device* device = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    AppLine* line = m_lines.Find(hLine);
    if (line == nullptr) {
      return LINEERR_INVALLINEHANDLE;
    }
    device = line->device;
    std::vector<HCALL> calls;
    for (auto& [handle, appCall] : m_appCalls) {
      if (appCall.line == hLine) {
        calls.push_back(handle);
      }
    }
    for (HCALL call : calls) {
      RemoveAppCall(call);
    }
    m_lines.Remove(hLine);
    if (--device->opens > 0) {
      return 0;
    }
    // The provider line closes: calls that no application holds go with it.
    std::vector<DWORD> orphans;
    for (auto& [key, call] : m_calls) {
      if (call->device == device) {
        orphans.push_back(key);
      }
    }
    for (DWORD key : orphans) {
      CloseProviderCall(*m_calls.Find(key));
    }
    m_openDevices.Remove(device->lineKey);
    device->lineKey = 0;
  }
  const ProviderExports& e = device->provider->library->exports();
  if (e.lineClose != nullptr) {
    device->provider->worker->Call([&] { return e.lineClose(device->hdLine); });
  }
  return 0;
}

LONG Runtime::MakeCall(HLINE hLine, LPHCALL lphCall, LPCSTR destination, DWORD countryCode,
                       const LINECALLPARAMS* params) {
  FunctionTrace trace("lineMakeCallA()", TAPI);
  // A null destination becomes empty, and the provider is then given a null destination.
  return StartCallRequest(hLine, lphCall, false, destination != nullptr ? destination : "", "", countryCode,
                          0, params);
}

LONG Runtime::Pickup(HLINE hLine, DWORD addressId, LPHCALL lphCall, LPCSTR destination, LPCSTR groupId) {
  FunctionTrace trace("linePickupA()", TAPI);
  return StartCallRequest(hLine, lphCall, true, destination != nullptr ? destination : "",
                          groupId != nullptr ? groupId : "", 0, addressId, nullptr);
}

// Creates the call with one owner handle and a request, then runs the provider's function on its
// worker with m_mutex released, waiting no longer than the request deadline. A non-negative result
// means the request is in progress, and the request identifier is returned.
LONG Runtime::StartCallRequest(HLINE hLine, LPHCALL lphCall, bool pickup, std::string destination,
                               std::string group, DWORD countryCode, DWORD addressId,
                               const LINECALLPARAMS* params) {
  std::unique_lock<std::mutex> lock(m_mutex);
  AppLine* line = m_lines.Find(hLine);
  if (line == nullptr) {
    return LINEERR_INVALLINEHANDLE;
  }
  if (lphCall == nullptr) {
    return LINEERR_INVALPOINTER;
  }
  Device* device = line->device;
  Provider* provider = device->provider;
  const ProviderExports& e = provider->library->exports();
  if ((pickup ? reinterpret_cast<void*>(e.linePickup) : reinterpret_cast<void*>(e.lineMakeCall)) == nullptr) {
    return LINEERR_OPERATIONUNAVAIL;
  }
  std::vector<unsigned char> paramCopy;
  if (params != nullptr) {
    if (params->dwTotalSize < sizeof(LINECALLPARAMS)) {
      return LINEERR_STRUCTURETOOSMALL;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(params);
    // The parameters are copied whole, dwTotalSize bytes, so the worker does not read the caller's
    // memory.
    paramCopy.assign(bytes, bytes + params->dwTotalSize);
  }
  auto call = std::make_shared<Call>();
  call->key = m_handles.Next();
  call->device = device;
  call->lineKey = device->lineKey;
  // Matches the single owner handle added below.
  call->handles = 1;
  if (std::shared_ptr<App>* app = m_apps.Find(line->app)) {
    call->appName = (*app)->name;
  }
  m_calls.Add(call->key, call);
  const HCALL handle = m_handles.Next();
  m_appCalls.Add(handle, AppCall{hLine, call, LINECALLPRIVILEGE_OWNER});
  *lphCall = handle;
  // The handle is recorded with the request so a failed completion takes it back.
  const DWORD requestId = AddRequest(line->app, line->callbackInstance, handle);
  const HTAPICALL htCall = KeyToHandle<HTAPICALL>(call->key);
  auto task = [self = shared_from_this(), provider, device, call, htCall, requestId, pickup, addressId,
               countryCode, wideDestination = platform::ToUtf16(destination),
               wideGroup = platform::ToUtf16(group), paramCopy = std::move(paramCopy),
               hasDestination = !destination.empty()] {
    const ProviderExports& exports = provider->library->exports();
    const auto* callParams =
        paramCopy.empty() ? nullptr : reinterpret_cast<const LINECALLPARAMS*>(paramCopy.data());
    LONG result = 0;
    if (pickup) {
      result = exports.linePickup(requestId, device->hdLine, addressId, htCall, &call->hdCall,
                                  hasDestination ? wideDestination.c_str() : nullptr,
                                  wideGroup.empty() ? nullptr : wideGroup.c_str());
    } else {
      result =
          exports.lineMakeCall(requestId, device->hdLine, htCall, &call->hdCall,
                               hasDestination ? wideDestination.c_str() : nullptr, countryCode, callParams);
    }
    if (result < 0) {
      call->hdCall = nullptr;  // no call was made: the provider is not asked to close it
    }
    return result;
  };
  // Released because the provider may call back into the runtime from its function, and the
  // deadline thread must be able to fail the request meanwhile.
  lock.unlock();
  const LONG result = provider->worker->CallWithin(m_requestDeadline, std::move(task));
  if (result >= 0) {
    return static_cast<LONG>(requestId);
  }
  lock.lock();
  if (m_requests.Find(requestId) == nullptr) {
    return static_cast<LONG>(requestId);  // failed by its deadline meanwhile: its LINE_REPLY is the answer
  }
  // Refused at once (or the provider did not return in time): nothing
  // completes it, the caller learns the error now.
  m_requests.Remove(requestId);
  RemoveAppCall(handle);
  *lphCall = 0;
  return result;
}

// Only an owner handle may make these requests. Availability is checked before a request
// identifier is taken, so a missing export costs no request.
LONG Runtime::RequestOnCall(HCALL hCall, CallRequest request) {
  std::unique_lock<std::mutex> lock(m_mutex);
  AppCall* appCall = m_appCalls.Find(hCall);
  if (appCall == nullptr) {
    return LINEERR_INVALCALLHANDLE;
  }
  if (appCall->privilege != LINECALLPRIVILEGE_OWNER) {
    return LINEERR_NOTOWNER;
  }
  const AppLine* line = m_lines.Find(appCall->line);
  std::shared_ptr<Call> call = appCall->call;
  Provider* provider = call->device->provider;
  const ProviderExports& e = provider->library->exports();
  const bool available = (request == CallRequest::Drop && e.lineDrop != nullptr) ||
                         (request == CallRequest::Accept && e.lineAccept != nullptr) ||
                         (request == CallRequest::Answer && e.lineAnswer != nullptr) ||
                         (request == CallRequest::Hold && e.lineHold != nullptr) ||
                         (request == CallRequest::Unhold && e.lineUnhold != nullptr);
  if (!available) {
    return LINEERR_OPERATIONUNAVAIL;
  }
  const HLINEAPP app = line->app;
  const DWORD requestId = AddRequest(line->app, line->callbackInstance, 0);
  lock.unlock();
  const LONG result = provider->worker->CallWithin(m_requestDeadline, [self = shared_from_this(), provider, call,
                                                                       request, requestId] {
    const ProviderExports& exports = provider->library->exports();
    // A call the provider has not given a handle for, or whose make call was refused, fails here.
    LONG result = LINEERR_INVALCALLHANDLE;
    if (call->hdCall != nullptr) {
      switch (request) {
        case CallRequest::Drop:
          result = exports.lineDrop(requestId, call->hdCall, nullptr, 0);
          break;
        case CallRequest::Accept:
          result = exports.lineAccept(requestId, call->hdCall, nullptr, 0);
          break;
        case CallRequest::Answer:
          result = exports.lineAnswer(requestId, call->hdCall, nullptr, 0);
          break;
        case CallRequest::Hold:
          result = exports.lineHold(requestId, call->hdCall);
          break;
        case CallRequest::Unhold:
          result = exports.lineUnhold(requestId, call->hdCall);
          break;
      }
    }
    return result;
  });
  lock.lock();
  if (result < 0) {
    if (m_requests.Find(requestId) == nullptr) {
      return static_cast<LONG>(requestId);  // failed by its deadline meanwhile: its LINE_REPLY is the answer
    }
    m_requests.Remove(requestId);  // refused at once (or no return in time): nothing will complete it
    return result;
  }
  // The call's application name is the first that placed, answered or accepted it.
  std::shared_ptr<App>* taker = m_apps.Find(app);
  if ((request == CallRequest::Answer || request == CallRequest::Accept) && call->appName.empty() &&
      taker != nullptr) {
    call->appName = (*taker)->name;
  }
  return static_cast<LONG>(requestId);
}

// Example: the only owner of a connected call is refused. A monitor, or one of two owners, may
// always deallocate; a call with no state yet counts as inactive.
LONG Runtime::DeallocateCall(HCALL hCall) {
  std::lock_guard<std::mutex> lock(m_mutex);
  AppCall* appCall = m_appCalls.Find(hCall);
  if (appCall == nullptr) {
    return LINEERR_INVALCALLHANDLE;
  }
  const Call* call = appCall->call.get();
  const bool active = call->state != 0 && call->state != LINECALLSTATE_IDLE;
  if (appCall->privilege == LINECALLPRIVILEGE_OWNER && active &&
      CountPrivilege(call, LINECALLPRIVILEGE_OWNER) == 1) {
    return LINEERR_INVALCALLSTATE;  // the sole owner of an active call must drop it first
  }
  RemoveAppCall(hCall);
  return 0;
}

// The owner and monitor counts and the application name are read under m_mutex, then the provider
// fills a wide buffer on its worker.
LONG Runtime::GetCallInfo(HCALL hCall, LINECALLINFO* info) {
  std::shared_ptr<Call> call;
  HLINE hLine = 0;
  DWORD owners = 0;
  DWORD monitors = 0;
  std::string appName;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    AppCall* appCall = m_appCalls.Find(hCall);
    if (appCall == nullptr) {
      return LINEERR_INVALCALLHANDLE;
    }
    call = appCall->call;
    hLine = appCall->line;
    appName = call->appName;
    owners = CountPrivilege(call.get(), LINECALLPRIVILEGE_OWNER);
    monitors = CountPrivilege(call.get(), LINECALLPRIVILEGE_MONITOR);
  }
  if (const LONG check = CheckVarStructure(info); check != 0) {
    return check;
  }
  Provider* provider = call->device->provider;
  const ProviderExports& e = provider->library->exports();
  if (e.lineGetCallInfo == nullptr) {
    return LINEERR_OPERATIONUNAVAIL;
  }
  const DWORD total = info->dwTotalSize;
  std::vector<unsigned char> wide(total);
  auto* wideInfo = reinterpret_cast<LINECALLINFO*>(wide.data());
  wideInfo->dwTotalSize = total;
  PresetVarStructure(wideInfo);
  const LONG result = provider->worker->Call([&] {
    if (call->hdCall == nullptr) {
      return LINEERR_INVALCALLHANDLE;
    }
    const LONG filled = e.lineGetCallInfo(call->hdCall, wideInfo);
    // The address and the application name are ours to fill, as the
    // provider has its own function for the one and knows nothing of the other.
    DWORD addressId = 0;
    if (filled == 0 && e.lineGetCallAddressID != nullptr &&
        e.lineGetCallAddressID(call->hdCall, &addressId) == 0) {
      wideInfo->dwAddressID = addressId;
    }
    return filled;
  });
  if (result != 0) {
    return result;
  }
  // Any name the provider set is replaced, and the runtime's name is appended in wide form before
  // narrowing.
  wideInfo->dwAppNameSize = 0;
  wideInfo->dwAppNameOffset = 0;
  if (!appName.empty()) {
    AppendVarString(wideInfo, &wideInfo->dwAppNameSize, &wideInfo->dwAppNameOffset,
                    platform::ToUtf16(appName));
  }
  NarrowVarStructure(wide.data(), total, sizeof(LINECALLINFO), CallInfoFields(),
                     reinterpret_cast<unsigned char*>(info));
  // Fields the provider cannot know are written into the caller's structure after narrowing.
  info->hLine = hLine;
  info->dwLineDeviceID = call->device->id;
  info->dwNumOwners = owners;
  info->dwNumMonitors = monitors;
  return 0;
}

// The provider fills the caller's own structure directly, with no narrowing step; the privilege is
// then set to this handle's.
LONG Runtime::GetCallStatus(HCALL hCall, LINECALLSTATUS* status) {
  std::shared_ptr<Call> call;
  DWORD privilege = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    AppCall* appCall = m_appCalls.Find(hCall);
    if (appCall == nullptr) {
      return LINEERR_INVALCALLHANDLE;
    }
    call = appCall->call;
    privilege = appCall->privilege;
  }
  if (const LONG check = CheckVarStructure(status); check != 0) {
    return check;
  }
  Provider* provider = call->device->provider;
  const ProviderExports& e = provider->library->exports();
  if (e.lineGetCallStatus == nullptr) {
    return LINEERR_OPERATIONUNAVAIL;
  }
  PresetVarStructure(status);
  const LONG result = provider->worker->Call([&] {
    return call->hdCall != nullptr ? e.lineGetCallStatus(call->hdCall, status) : LINEERR_INVALCALLHANDLE;
  });
  if (result == 0) {
    status->dwCallPrivilege = privilege;
  }
  return result;
}

// Only owner or monitor is accepted. Promotion is always allowed; the only owner of an active call
// cannot demote itself to monitor.
LONG Runtime::SetCallPrivilege(HCALL hCall, DWORD privilege) {
  std::lock_guard<std::mutex> lock(m_mutex);
  AppCall* appCall = m_appCalls.Find(hCall);
  if (appCall == nullptr) {
    return LINEERR_INVALCALLHANDLE;
  }
  if (privilege != LINECALLPRIVILEGE_OWNER && privilege != LINECALLPRIVILEGE_MONITOR) {
    return LINEERR_INVALCALLPRIVILEGE;
  }
  const Call* call = appCall->call.get();
  const bool active = call->state != 0 && call->state != LINECALLSTATE_IDLE;
  if (appCall->privilege == LINECALLPRIVILEGE_OWNER && privilege == LINECALLPRIVILEGE_MONITOR && active &&
      CountPrivilege(call, LINECALLPRIVILEGE_OWNER) == 1) {
    return LINEERR_INVALCALLSTATE;
  }
  appCall->privilege = privilege;
  return 0;
}

}  // namespace telephony
