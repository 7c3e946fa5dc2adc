/*
 * Serves the application-side line functions by forwarding each one over a socket to the
 * telephonyd daemon and waiting for its reply. One RemoteRuntime is published in g_current and
 * shared by every application that initialised through it; Initialize creates and starts it, and
 * the Shutdown of the last application unpublishes and stops it. A reader thread takes each
 * incoming frame: replies go to the waiting Call by sequence number, messages to the owning
 * application's queue, dialog requests to a separate worker. When the connection is lost, Lose
 * fails all waiting calls and queues close and reinit messages for every application.
 */
#include "telephony/remote_runtime.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "common/trace_log.h"
#include "telephony/dialog_runner.h"
#include "telephony/handle_table.h"
#include "telephony/provider_folder.h"
#include "telephony/provider_library.h"
#include "telephony/telephony_socket.h"
#include "telephony/var_struct.h"
#include "telephony/wire_protocol.h"

namespace telephony {

namespace {

using wire::FrameReader;
using wire::FrameWriter;
using wire::Kind;
using wire::Operation;

// Time Stop gives the dialog worker to finish before its thread is left to end on its own.
constexpr unsigned kDialogStopMs = 5000;

// Held through all of Initialize and Shutdown, so an application cannot pick up a connection that
// the last Shutdown is stopping.
std::mutex g_lifecycleMutex;  // creation and end of the connection
std::mutex g_currentMutex;    // guards g_current and g_problem
std::shared_ptr<RemoteRuntime> g_current;
std::string g_problem;
// Set after the first successful Initialize and never cleared.
std::atomic<bool> g_served{false};  // see ServedBefore

void Publish(std::shared_ptr<RemoteRuntime> runtime) {
  std::lock_guard<std::mutex> lock(g_currentMutex);
  g_current = std::move(runtime);
}

void SetProblem(const std::string& problem) {
  std::lock_guard<std::mutex> lock(g_currentMutex);
  g_problem = problem;
}

// A structure to be filled: present or not, and how much of it the daemon may fill.
template <typename Structure>
void PutStructure(FrameWriter& writer, const Structure* structure) {
  // A missing structure is sent as two zeros in place of the presence marker and the size.
  if (structure == nullptr) {
    writer.U32(0).U32(0);
    return;
  }
  // The size is capped at the wire limit, so a caller declaring a very large dwTotalSize asks for
  // at most kMaxStructureBytes back.
  writer.U32(wire::kStructurePresent).U32(std::min(structure->dwTotalSize, wire::kMaxStructureBytes));
}

// Copies what the daemon filled into the caller's structure, which keeps its own total size.
template <typename Structure>
void TakeStructure(FrameReader& reader, Structure* structure) {
  std::vector<uint8_t> bytes;
  // A reply without the blob, or a caller that passed no structure, leaves the caller's memory
  // untouched.
  if (!reader.Blob(&bytes, wire::kMaxStructureBytes) || structure == nullptr) {
    return;
  }
  const DWORD total = structure->dwTotalSize;
  const size_t room = std::max<size_t>(total, sizeof(VarHeader));
  std::memcpy(structure, bytes.data(), std::min(bytes.size(), room));
  // Restored after the copy so the caller's structure keeps its own size whatever the daemon's
  // bytes carry in that field.
  structure->dwTotalSize = total;
}

}  // namespace

std::string LastServerProblem() {
  std::lock_guard<std::mutex> lock(g_currentMutex);
  return g_problem;
}

std::shared_ptr<RemoteRuntime> RemoteRuntime::Current() {
  std::lock_guard<std::mutex> lock(g_currentMutex);
  return g_current;
}

bool RemoteRuntime::ServedBefore() { return g_served; }

RemoteRuntime::RemoteRuntime(int fd) : m_fd(fd) {}

// A thread cannot join itself, so when the last reference is dropped on the reader thread the
// destructor detaches; close then releases the socket.
RemoteRuntime::~RemoteRuntime() {
  if (m_reader.joinable()) {
    // The reader holds the object: it ends here only when the reader does.
    m_reader.detach();
  }
  ::close(m_fd);
}

void RemoteRuntime::Start() {
  // The dialog worker exists before the reader starts, since the reader's OnDialog posts to it.
  m_dialogs = std::make_unique<ProviderWorker>("dialogs");
  // The captured shared pointer keeps the object alive for as long as the reader runs.
  m_reader = std::thread([self = shared_from_this()] { self->ReadFrames(); });
}

void RemoteRuntime::Stop() {
  ::shutdown(m_fd, SHUT_RDWR);
  // The shutdown above makes the reader's blocked read return so it can end; the join is skipped
  // when Stop runs on the reader thread itself.
  if (m_reader.joinable() && m_reader.get_id() != std::this_thread::get_id()) {
    m_reader.join();
  }
  // Queued dialogs may still run; one that blocks past kDialogStopMs leaves its thread behind.
  m_dialogs->Stop(kDialogStopMs);
}

LONG RemoteRuntime::Initialize(int fd, LPHLINEAPP lphLineApp, LPCSTR appName, LPDWORD lpdwNumDevs,
                               LPDWORD lpdwAPIVersion, LINEINITIALIZEEXPARAMS* params) {
  FunctionTrace trace("lineInitializeExA()", TAPI);
  // Arguments are checked before any connection work; the fd belongs to this function and is
  // closed wherever it is not handed to a new runtime.
  if (const LONG check = Runtime::CheckInitializeArguments(lphLineApp, lpdwNumDevs, lpdwAPIVersion, params);
      check != 0) {
    if (fd >= 0) ::close(fd);
    return check;
  }
  std::lock_guard<std::mutex> lifecycle(g_lifecycleMutex);
  // An existing connection is reused, so the fd opened for this call is not needed.
  std::shared_ptr<RemoteRuntime> runtime = Current();
  if (runtime) {
    if (fd >= 0) ::close(fd);
  } else {
    if (fd < 0) {
      // A negative fd stands for a failed connect, and errno is reported as its cause through
      // LastServerProblem.
      const std::string problem = "telephonyd does not answer on " + TelephonySocketPath().string() + ": " +
                                  std::strerror(errno);
      TraceStream(ERROR) << "Runtime: " << problem << std::endl;
      SetProblem(problem);
      return LINEERR_OPERATIONFAILED;
    }
    runtime = std::make_shared<RemoteRuntime>(fd);
    runtime->Start();
  }
  // An empty or missing name falls back to the process's short name from glibc's
  // program_invocation_short_name.
  const std::string name = appName != nullptr && *appName != '\0' ? appName : program_invocation_short_name;
  HLINEAPP app = 0;
  DWORD devices = 0;
  DWORD version = 0;
  // The reply carries the application handle, the device count and the version in that order; a
  // short reply leaves the rest at zero.
  const LONG result = runtime->Call(
      static_cast<uint32_t>(Operation::Initialize), [&](FrameWriter& w) { w.Text(name); },
      [&](FrameReader& r) { (void)(r.U32(&app) && r.U32(&devices) && r.U32(&version)); });
  if (result != 0) {
    // Current is still empty only when this call made the connection, since a runtime found
    // earlier is kept published; that new connection serves no application and is stopped.
    if (!Current()) {
      runtime->Stop();  // the connection was made for this application only
    }
    return result;
  }
  {
    std::lock_guard<std::mutex> lock(runtime->m_mutex);
    // The App entry holds the message queue and the open lines the reader and Lose use for this
    // handle.
    runtime->m_apps[app] = std::make_shared<App>();
  }
  Publish(runtime);
  g_served = true;
  SetProblem("");
  *lphLineApp = app;
  *lpdwNumDevs = devices;
  *lpdwAPIVersion = version;
  params->dwNeededSize = sizeof(LINEINITIALIZEEXPARAMS);
  params->dwUsedSize = sizeof(LINEINITIALIZEEXPARAMS);
  // The event handle is the application handle itself, which WaitForEvent and WakeEventWait turn
  // back with HandleToKey.
  params->Handles.hEvent = KeyToHandle<HANDLE>(app);
  return 0;
}

LONG RemoteRuntime::Shutdown(HLINEAPP hLineApp) {
  FunctionTrace trace("lineShutdown()", TAPI);
  std::lock_guard<std::mutex> lifecycle(g_lifecycleMutex);
  std::shared_ptr<App> app = FindApp(hLineApp);
  if (!app) {
    return LINEERR_INVALAPPHANDLE;
  }
  // The daemon is told first; the local entry is removed whatever it answers.
  const LONG result =
      Call(static_cast<uint32_t>(Operation::Shutdown), [&](FrameWriter& w) { w.U32(hLineApp); });
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    app->queue.Close();
    m_apps.erase(hLineApp);
    m_routes.ForgetApp(hLineApp);
    last = m_apps.empty();
  }
  // The last application unpublishes the runtime before stopping it, so the next Initialize makes
  // a fresh connection.
  if (last) {
    Publish(nullptr);
    Stop();
  }
  // Once the daemon is gone the application still leaves cleanly.
  return result == LINEERR_REINIT ? 0 : result;
}

std::shared_ptr<RemoteRuntime::App> RemoteRuntime::FindApp(HLINEAPP hLineApp) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_apps.find(hLineApp);
  return it == m_apps.end() ? nullptr : it->second;
}

// ---- The connection -------------------------------------------------------------

bool RemoteRuntime::Send(const std::vector<uint8_t>& frame) {
  std::lock_guard<std::mutex> lock(m_sendMutex);
  return SendAll(m_fd, frame);
}

LONG RemoteRuntime::Call(uint32_t operation, const Fill& fill, const Take& take,
                         std::optional<ReplyRoutes::Route> route) {
  // The Pending record is shared with the reader, which fills reply and sets done under m_mutex.
  auto pending = std::make_shared<Pending>();
  pending->route = route;
  uint32_t sequence = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lost) {
      // Once lost, no request is sent: a refused program gets LINEERR_OPERATIONFAILED, any other
      // loss LINEERR_REINIT so the application initialises again.
      return m_refused ? LINEERR_OPERATIONFAILED : LINEERR_REINIT;
    }
    // Sequence numbers start at 1 and each request gets its own, which the reply carries back.
    sequence = ++m_lastSequence;
    m_pending[sequence] = pending;
  }
  FrameWriter request(static_cast<uint8_t>(Kind::Request), sequence);
  request.U32(operation);
  fill(request);
  const std::vector<uint8_t> frame = request.Bytes();
  // An empty frame means the writer could not fit the arguments; the pending entry is removed
  // since no reply will come.
  if (frame.empty()) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.erase(sequence);
    return LINEERR_INVALPARAM;  // more than a frame may carry
  }
  if (!Send(frame)) {
    ::shutdown(m_fd, SHUT_RDWR);  // the reader finds the loss and fails every request
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  // Waits with no limit; only the reply for this sequence or Lose sets done.
  m_replied.wait(lock, [&] { return pending->done; });
  m_pending.erase(sequence);
  // Lose sets done without a reply, so an empty reply means the connection was lost while waiting.
  if (pending->reply.empty()) {
    return m_refused ? LINEERR_OPERATIONFAILED : LINEERR_REINIT;
  }
  lock.unlock();
  FrameReader reader(pending->reply.data(), pending->reply.size());
  uint32_t result = 0;
  // The first word of every reply is the function's result; take reads whatever follows.
  if (!reader.U32(&result)) {
    return LINEERR_OPERATIONFAILED;
  }
  if (take) {
    take(reader);
  }
  return static_cast<LONG>(result);
}

void RemoteRuntime::ReadFrames() {
  FrameInput input(m_fd);
  std::vector<uint8_t> body;
  std::string why = "telephonyd closed the connection";
  for (;;) {
    // Each pass takes one whole frame; end of stream, a read error or a malformed frame ends the
    // loop and the connection is lost.
    const FrameInput::Result got = input.Read(&body);
    if (got != FrameInput::Result::Frame) {
      if (got == FrameInput::Result::Malformed) why = "telephonyd sent a malformed frame";
      break;
    }
    FrameReader reader(body.data(), body.size());
    if (!reader.ok()) {
      why = "telephonyd sent a malformed frame";
      break;
    }
    switch (static_cast<Kind>(reader.kind())) {
      case Kind::Reply: {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A reply whose sequence nobody waits for is dropped.
        auto it = m_pending.find(reader.sequence());
        if (it != m_pending.end()) {
          uint32_t result = 0;
          // Noted here, before any message that follows it is taken.
          if (it->second->route && reader.U32(&result) && static_cast<LONG>(result) > 0) {
            // A positive result is an asynchronous request identifier; noting its route lets Lose
            // answer it with a LINE_REPLY if the daemon never does.
            m_routes.Started(result, *it->second->route);
          }
          it->second->reply = body;
          it->second->done = true;
          m_replied.notify_all();
        }
        break;
      }
      case Kind::Message: {
        // A message the decoder rejects ends the connection at once, as a malformed frame does.
        std::optional<wire::Message> message = wire::DecodeMessage(reader);
        if (!message) {
          Lose("telephonyd sent a malformed message");
          return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // Routes see every message, even one for an application that is no longer listed and whose
        // message is dropped below.
        m_routes.Observe(message->app, message->message);
        auto it = m_apps.find(message->app);
        if (it != m_apps.end()) {
          it->second->queue.Push(message->message);
        }
        break;
      }
      // Refused does not end the loop by itself; it records the reason, and m_refused makes later
      // calls fail with LINEERR_OPERATIONFAILED rather than LINEERR_REINIT.
      case Kind::Refused: {
        std::string reason;
        reader.Text(&reason);
        why = "telephonyd refused this program: " + reason;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_refused = true;
        break;
      }
      case Kind::Dialog:
        // Dialogs run on the dialog worker so a dialog that stays open does not hold up the
        // reader.
        OnDialog(reader);
        break;
      default:
        break;  // kinds this side never receives are passed over
    }
  }
  // Reached on every way out of the loop except a malformed message, which calls Lose itself.
  Lose(why);
}

void RemoteRuntime::OnDialog(FrameReader& reader) {
  uint32_t id = 0;
  std::string providerFile;
  std::string uiLibrary;
  std::vector<uint8_t> data;
  // A dialog frame that cannot be read is ignored and the connection stays.
  if (!reader.U32(&id) || !reader.Text(&providerFile) || !reader.Text(&uiLibrary) || !reader.Blob(&data)) {
    return;
  }
  // The task copies everything it uses and holds the runtime, so it may run after the reader has
  // ended.
  m_dialogs->Post([self = shared_from_this(), id, providerFile, uiLibrary, data] {
    // The provider's own library, loaded here for its user interface.
    std::string error;
    std::unique_ptr<ProviderLibrary> library;
    const std::filesystem::path path = FindProviderFile(providerFile);
    // When the provider file is not found or fails to load, the dialog is given a null export.
    if (!path.empty()) {
      library = ProviderLibrary::Load(path, &error);
    }
    RunGenericDialog(uiLibrary, library ? library->exports().uiProviderGenericDialog : nullptr,
                     KeyToHandle<HTAPIDIALOGINSTANCE>(id), data);
    // DialogDone is sent once the dialog returns, whether or not the library loaded, with sequence
    // 0 since it answers no request.
    self->Send(FrameWriter(static_cast<uint8_t>(Kind::DialogDone), 0).U32(id).Bytes());
  });
}

void RemoteRuntime::Lose(const std::string& why) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Only the first loss acts; later calls return here.
  if (m_lost) {
    return;
  }
  m_lost = true;
  TraceStream(ERROR) << "Runtime: " << why << std::endl;
  SetProblem(why);
  // Marks every waiting request done with an empty reply, which Call reports as lost.
  for (auto& [sequence, pending] : m_pending) {
    pending->done = true;
  }
  m_replied.notify_all();
  // Before the lines close: the application still knows the request's line.
  for (const ReplyRoutes::Outstanding& request : m_routes.TakeOutstanding()) {
    auto it = m_apps.find(request.route.app);
    if (it == m_apps.end()) continue;
    it->second->queue.Push(LINEMESSAGE{0, LINE_REPLY, request.route.instance, request.requestId,
                                       static_cast<DWORD_PTR>(static_cast<DWORD>(LINEERR_OPERATIONFAILED)), 0});
  }
  // Each open line gets LINE_CLOSE with the callback instance recorded by Open.
  for (auto& [handle, app] : m_apps) {
    for (const auto& [line, instance] : app->lines) {
      app->queue.Push(LINEMESSAGE{line, LINE_CLOSE, instance, 0, 0, 0});
    }
    app->lines.clear();
    // Also for an application without open lines: it learns that it must
    // initialise again to be served.
    app->queue.Push(LINEMESSAGE{0, LINE_LINEDEVSTATE, 0, LINEDEVSTATE_REINIT, 0, 0});
  }
}

// ---- Application functions ---------------------------------------------------------

LONG RemoteRuntime::GetMessage(HLINEAPP hLineApp, LINEMESSAGE* message, DWORD timeoutMs) {
  std::shared_ptr<App> app = FindApp(hLineApp);
  if (!app) {
    // An unknown handle still waits as the runtime does for any invalid handle before reporting
    // LINEERR_INVALAPPHANDLE.
    Runtime::WaitOnInvalidHandle(timeoutMs);
    return LINEERR_INVALAPPHANDLE;
  }
  if (message == nullptr) {
    return LINEERR_INVALPOINTER;
  }
  return app->queue.Take(message, timeoutMs);
}

void RemoteRuntime::WakeEventWait(HANDLE event) {
  if (std::shared_ptr<App> app = FindApp(HandleToKey(event))) app->queue.Wake();
}

DWORD RemoteRuntime::WaitForEvent(HANDLE event, DWORD timeoutMs) {
  std::shared_ptr<App> app = FindApp(HandleToKey(event));
  if (!app) {
    Runtime::WaitOnInvalidHandle(timeoutMs);
    return WAIT_FAILED;
  }
  return app->queue.Wait(timeoutMs);
}

LONG RemoteRuntime::NegotiateAPIVersion(HLINEAPP hLineApp, DWORD deviceId, DWORD low, DWORD high,
                                        LPDWORD version, LINEEXTENSIONID* extensionId) {
  // Bit 1 asks for the version and bit 2 for the extension identifier: both pointers given make 3.
  const uint32_t flags = (version != nullptr ? 1u : 0u) | (extensionId != nullptr ? 2u : 0u);
  return Call(
      static_cast<uint32_t>(Operation::NegotiateAPIVersion),
      [&](FrameWriter& w) { w.U32(hLineApp).U32(deviceId).U32(low).U32(high).U32(flags); },
      [&](FrameReader& r) {
        DWORD negotiated = 0;
        std::vector<uint8_t> extension;
        // An extension blob of any length other than LINEEXTENSIONID's is not copied.
        if (!r.U32(&negotiated) || !r.Blob(&extension, sizeof(LINEEXTENSIONID))) return;
        if (version != nullptr) *version = negotiated;
        if (extensionId != nullptr && extension.size() == sizeof(LINEEXTENSIONID)) {
          std::memcpy(extensionId, extension.data(), extension.size());
        }
      });
}

LONG RemoteRuntime::GetDevCaps(HLINEAPP hLineApp, DWORD deviceId, DWORD apiVersion, LINEDEVCAPS* caps) {
  return Call(
      static_cast<uint32_t>(Operation::GetDevCaps),
      [&](FrameWriter& w) {
        w.U32(hLineApp).U32(deviceId).U32(apiVersion);
        PutStructure(w, caps);
      },
      [&](FrameReader& r) { TakeStructure(r, caps); });
}

LONG RemoteRuntime::Open(HLINEAPP hLineApp, DWORD deviceId, LPHLINE lphLine, DWORD apiVersion,
                         DWORD_PTR callbackInstance, DWORD privileges) {
  HLINE line = 0;
  const LONG result = Call(
      static_cast<uint32_t>(Operation::Open),
      [&](FrameWriter& w) {
        // Only whether lphLine was given is sent, as 1 or 0; the handle comes back in the reply.
        w.U32(hLineApp).U32(deviceId).U32(lphLine != nullptr ? 1 : 0).U32(apiVersion).U64(callbackInstance).U32(
            privileges);
      },
      [&](FrameReader& r) { r.U32(&line); });
  // A successful open records the line's callback instance, which LineRoute and Lose use.
  if (result == 0) {
    *lphLine = line;
    if (std::shared_ptr<App> app = FindApp(hLineApp)) {
      std::lock_guard<std::mutex> lock(m_mutex);
      app->lines[line] = callbackInstance;
    }
  }
  return result;
}

LONG RemoteRuntime::Close(HLINE hLine) {
  const LONG result = Call(static_cast<uint32_t>(Operation::Close), [&](FrameWriter& w) { w.U32(hLine); });
  if (result == 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The line is removed from every application, since the handle alone names it.
    for (auto& [handle, app] : m_apps) {
      app->lines.erase(hLine);
    }
  }
  return result;
}

LONG RemoteRuntime::GetLineDevStatus(HLINE hLine, LINEDEVSTATUS* status) {
  return Call(
      static_cast<uint32_t>(Operation::GetLineDevStatus),
      [&](FrameWriter& w) {
        w.U32(hLine);
        PutStructure(w, status);
      },
      [&](FrameReader& r) { TakeStructure(r, status); });
}

LONG RemoteRuntime::MakeCall(HLINE hLine, LPHCALL lphCall, LPCSTR destination, DWORD countryCode,
                             const LINECALLPARAMS* params) {
  // Rejected before sending, since a larger structure could not be carried.
  if (params != nullptr && params->dwTotalSize > wire::kMaxStructureBytes) {
    return LINEERR_INVALPARAM;
  }
  // A destination and params with no lphCall make 2 | 4 = 6.
  const uint32_t flags =
      (lphCall != nullptr ? 1u : 0u) | (destination != nullptr ? 2u : 0u) | (params != nullptr ? 4u : 0u);
  HCALL call = 0;
  uint32_t written = 0;
  // The line's route is taken before the call so the reader can note it when an asynchronous
  // result arrives.
  const std::optional<ReplyRoutes::Route> route = LineRoute(hLine);
  const LONG result = Call(
      static_cast<uint32_t>(Operation::MakeCall),
      [&](FrameWriter& w) {
        w.U32(hLine).U32(flags).Text(destination != nullptr ? destination : "").U32(countryCode);
        w.Blob(params, params != nullptr ? params->dwTotalSize : 0);
      },
      [&](FrameReader& r) { (void)(r.U32(&written) && r.U32(&call)); }, route);
  // written says the daemon filled a call handle; only then is it stored and its route noted for
  // later requests on that call.
  if (lphCall != nullptr && written != 0) {
    *lphCall = call;
    NoteNewCall(call, route);
  }
  return result;
}

LONG RemoteRuntime::Pickup(HLINE hLine, DWORD addressId, LPHCALL lphCall, LPCSTR destination, LPCSTR groupId) {
  const uint32_t flags =
      (lphCall != nullptr ? 1u : 0u) | (destination != nullptr ? 2u : 0u) | (groupId != nullptr ? 4u : 0u);
  HCALL call = 0;
  uint32_t written = 0;
  const std::optional<ReplyRoutes::Route> route = LineRoute(hLine);
  const LONG result = Call(
      static_cast<uint32_t>(Operation::Pickup),
      [&](FrameWriter& w) {
        w.U32(hLine).U32(flags).U32(addressId);
        w.Text(destination != nullptr ? destination : "").Text(groupId != nullptr ? groupId : "");
      },
      [&](FrameReader& r) { (void)(r.U32(&written) && r.U32(&call)); }, route);
  if (lphCall != nullptr && written != 0) {
    *lphCall = call;
    NoteNewCall(call, route);
  }
  return result;
}

LONG RemoteRuntime::RequestOnCall(HCALL hCall, Runtime::CallRequest request) {
  std::optional<ReplyRoutes::Route> route;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Requests on a call use the route noted when the call was made or picked up, if any.
    route = m_routes.CallRoute(hCall);
  }
  return Call(
      static_cast<uint32_t>(Operation::CallRequest),
      [&](FrameWriter& w) { w.U32(hCall).U32(static_cast<uint32_t>(request)); }, nullptr, route);
}

LONG RemoteRuntime::DeallocateCall(HCALL hCall) {
  const LONG result =
      Call(static_cast<uint32_t>(Operation::DeallocateCall), [&](FrameWriter& w) { w.U32(hCall); });
  if (result == 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The call's route is forgotten only when the daemon accepted the deallocation.
    m_routes.ForgetCall(hCall);
  }
  return result;
}

std::optional<ReplyRoutes::Route> RemoteRuntime::LineRoute(HLINE hLine) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Searches every application for the line; a line opened by none gives no route.
  for (const auto& [handle, app] : m_apps) {
    auto it = app->lines.find(hLine);
    if (it != app->lines.end()) return ReplyRoutes::Route{handle, it->second};
  }
  return std::nullopt;
}

void RemoteRuntime::NoteNewCall(HCALL call, const std::optional<ReplyRoutes::Route>& route) {
  // A zero handle or a line without a route records nothing.
  if (!route || call == 0) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_routes.NoteCall(call, *route);
}

LONG RemoteRuntime::GetCallInfo(HCALL hCall, LINECALLINFO* info) {
  return Call(
      static_cast<uint32_t>(Operation::GetCallInfo),
      [&](FrameWriter& w) {
        w.U32(hCall);
        PutStructure(w, info);
      },
      [&](FrameReader& r) { TakeStructure(r, info); });
}

LONG RemoteRuntime::GetCallStatus(HCALL hCall, LINECALLSTATUS* status) {
  return Call(
      static_cast<uint32_t>(Operation::GetCallStatus),
      [&](FrameWriter& w) {
        w.U32(hCall);
        PutStructure(w, status);
      },
      [&](FrameReader& r) { TakeStructure(r, status); });
}

LONG RemoteRuntime::SetCallPrivilege(HCALL hCall, DWORD privilege) {
  return Call(static_cast<uint32_t>(Operation::SetCallPrivilege),
              [&](FrameWriter& w) { w.U32(hCall).U32(privilege); });
}

LONG RemoteRuntime::GetStatus(TelephonyStatus* status) {
  bool decoded = false;
  const LONG result = Call(
      static_cast<uint32_t>(Operation::Status), [](FrameWriter&) {},
      [&](FrameReader& r) { decoded = wire::DecodeStatus(r, status); });
  // A successful result with an undecodable body counts as a failure.
  if (result == 0 && !decoded) {
    return LINEERR_OPERATIONFAILED;
  }
  // mode is set after the call, whatever its result.
  status->mode = "server";
  return result;
}

}  // namespace telephony
