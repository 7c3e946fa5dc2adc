#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "telephony/line_runtime.h"
#include "telephony/message_queue.h"
#include "telephony/provider_worker.h"
#include "telephony/reply_routes.h"
#include "telephony/tapi_contract.h"
#include "telephony/telephony_status.h"
#include "telephony/wire_frame.h"

// The application functions when telephonyd hosts the providers: each
// function is one request on the process's connection to the daemon, and
// the daemon's messages fill each application's queue here, so message
// waits never cross the socket. One connection serves every application of
// the process; it exists from the first lineInitializeExA to the last
// lineShutdown.
//
// Threads: application threads send requests and wait for their replies,
// any number at once; one reader thread takes the daemon's frames; one
// dialog thread runs the provider dialogs the daemon hands over. When the
// daemon goes, every request waiting for its reply fails, every asynchronous
// request still outstanding gets its LINE_REPLY with LINEERR_OPERATIONFAILED,
// every application gets LINE_CLOSE for each line it has open and then one
// LINE_LINEDEVSTATE
// with LINEDEVSTATE_REINIT, and every later call fails with LINEERR_REINIT
// until the application shuts down and initialises again. A process once
// served by the daemon stays with it: its next first initialisation fails
// while no daemon answers instead of loading the providers itself.
namespace telephony {

class RemoteRuntime : public std::enable_shared_from_this<RemoteRuntime> {
 public:
  // lineInitializeExA in server mode: takes `fd` (connected to the daemon)
  // when no connection exists yet, else closes it and uses the existing one.
  static LONG Initialize(int fd, LPHLINEAPP lphLineApp, LPCSTR appName, LPDWORD lpdwNumDevs,
                         LPDWORD lpdwAPIVersion, LINEINITIALIZEEXPARAMS* params);
  LONG Shutdown(HLINEAPP hLineApp);

  // The process's connection, or none.
  static std::shared_ptr<RemoteRuntime> Current();
  // Whether an application of this process was ever served by the daemon.
  static bool ServedBefore();

  // Whether `hLineApp` is an application of this process's connection.
  bool HasApp(HLINEAPP hLineApp) { return FindApp(hLineApp) != nullptr; }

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
  LONG RequestOnCall(HCALL hCall, Runtime::CallRequest request);
  LONG DeallocateCall(HCALL hCall);
  LONG GetCallInfo(HCALL hCall, LINECALLINFO* info);
  LONG GetCallStatus(HCALL hCall, LINECALLSTATUS* status);
  LONG SetCallPrivilege(HCALL hCall, DWORD privilege);
  LONG GetStatus(TelephonyStatus* status);

  explicit RemoteRuntime(int fd);
  ~RemoteRuntime();
  RemoteRuntime(const RemoteRuntime&) = delete;
  RemoteRuntime& operator=(const RemoteRuntime&) = delete;

 private:
  struct App {
    MessageQueue queue;
    std::map<HLINE, DWORD_PTR> lines;  // open lines and their callback instances
  };
  struct Pending {
    bool done = false;
    std::vector<uint8_t> reply;  // the reply's body; empty: the connection was lost
    // An asynchronous request's line: a positive result starts it (see ReplyRoutes).
    std::optional<ReplyRoutes::Route> route;
  };
  using Fill = std::function<void(wire::FrameWriter&)>;
  using Take = std::function<void(wire::FrameReader&)>;

  void Start();
  void ReadFrames();
  void OnDialog(wire::FrameReader& reader);
  // Marks the connection lost: fails the waiting requests, tells every
  // application its lines closed.
  void Lose(const std::string& why);
  // Sends one request and waits for its reply: the function's result, with
  // `take` reading what follows it; LINEERR_REINIT once the daemon is gone
  // (a refused peer: LINEERR_OPERATIONFAILED).
  // `route`: the request is asynchronous, its LINE_REPLY goes there.
  LONG Call(uint32_t operation, const Fill& fill, const Take& take = nullptr,
            std::optional<ReplyRoutes::Route> route = std::nullopt);
  // The application and callback instance of an open line.
  std::optional<ReplyRoutes::Route> LineRoute(HLINE hLine);
  // After a make call or pickup: the new call belongs to the request's line.
  void NoteNewCall(HCALL call, const std::optional<ReplyRoutes::Route>& route);
  bool Send(const std::vector<uint8_t>& frame);
  std::shared_ptr<App> FindApp(HLINEAPP hLineApp);
  // Ends the connection (the last application shut down).
  void Stop();

  int m_fd;
  std::thread m_reader;
  std::unique_ptr<ProviderWorker> m_dialogs;
  std::mutex m_sendMutex;  // one frame at a time on the socket
  std::mutex m_mutex;      // guards everything below
  std::condition_variable m_replied;
  uint32_t m_lastSequence = 0;
  std::map<uint32_t, std::shared_ptr<Pending>> m_pending;
  std::map<HLINEAPP, std::shared_ptr<App>> m_apps;
  ReplyRoutes m_routes;
  bool m_lost = false;
  bool m_refused = false;
};

}  // namespace telephony
