// The application functions of tapi_application.h that act on lines and
// calls: the process's host, telephonyd's connection or the in-process
// runtime, carries each out.
#include <errno.h>

#include <memory>

#include "telephony/line_runtime.h"
#include "telephony/remote_runtime.h"
#include "telephony/runtime_mode.h"
#include "telephony/tapi_application.h"
#include "telephony/telephony_status.h"

using telephony::RemoteRuntime;
using telephony::Runtime;

namespace {

// `function` on whichever host serves the process (both have the same
// member functions), or `noRuntime` when none does.
template <typename Function>
LONG WithRuntime(LONG noRuntime, Function function) {
  // The connection to telephonyd is tried first, so a process served by the daemon uses it even if
  // an in-process runtime object also exists.
  if (std::shared_ptr<RemoteRuntime> remote = RemoteRuntime::Current()) {
    return function(*remote);
  }
  std::shared_ptr<Runtime> runtime = Runtime::Current();
  // When neither host exists, the caller's own error code is returned and `function` is never run.
  return runtime ? function(*runtime) : noRuntime;
}

}  // namespace

namespace telephony {

// Served processes ask the daemon for its status. An embedded process describes its own runtime
// and labels the mode "embedded". With no host it returns LINEERR_UNINITIALIZED.
LONG GetTelephonyStatus(TelephonyStatus* status) {
  if (std::shared_ptr<RemoteRuntime> remote = RemoteRuntime::Current()) {
    return remote->GetStatus(status);
  }
  std::shared_ptr<Runtime> runtime = Runtime::Current();
  if (!runtime) {
    return LINEERR_UNINITIALIZED;
  }
  runtime->Describe(status);
  status->mode = "embedded";
  return 0;
}

}  // namespace telephony

extern "C" {

LONG lineInitializeExA(LPHLINEAPP lphLineApp, HINSTANCE, void*, LPCSTR lpszFriendlyAppName,
                       LPDWORD lpdwNumDevs, LPDWORD lpdwAPIVersion,
                       LINEINITIALIZEEXPARAMS* lpLineInitializeExParams) {
  // A process keeps the host its first application chose.
  const bool remote = RemoteRuntime::Current() != nullptr;
  // The mode is chosen only for the process's first application, when neither host exists.
  // ServedBefore is passed to ChooseTelephonyMode as one of its inputs.
  if (!remote && Runtime::Current() == nullptr) {
    const telephony::ModeChoice choice = telephony::ChooseTelephonyMode(RemoteRuntime::ServedBefore());
    if (choice.mode == telephony::TelephonyMode::Server) {
      // errno is set from the choice before RemoteRuntime::Initialize runs, so the choice's error
      // code is what errno holds during that call.
      errno = choice.error;
      return RemoteRuntime::Initialize(choice.fd, lphLineApp, lpszFriendlyAppName, lpdwNumDevs, lpdwAPIVersion,
                                       lpLineInitializeExParams);
    }
  }
  // Later applications of a served process reuse the existing connection; -1 means no new socket
  // is handed over.
  if (remote) {
    return RemoteRuntime::Initialize(-1, lphLineApp, lpszFriendlyAppName, lpdwNumDevs, lpdwAPIVersion,
                                     lpLineInitializeExParams);
  }
  // Reached for an embedded choice or when an in-process runtime already exists.
  const LONG result =
      Runtime::Initialize(lphLineApp, lpszFriendlyAppName, lpdwNumDevs, lpdwAPIVersion, lpLineInitializeExParams);
  // Hosting the providers itself, the process takes lines and providers
  // that come and go as telephonyd does.
  if (std::shared_ptr<Runtime> runtime = result == 0 ? Runtime::Current() : nullptr) {
    // The store is watched only after a successful initialize.
    runtime->WatchStore();
  }
  return result;
}

LONG lineShutdown(HLINEAPP hLineApp) {
  if (std::shared_ptr<RemoteRuntime> remote = RemoteRuntime::Current()) {
    return remote->Shutdown(hLineApp);
  }
  return Runtime::Shutdown(hLineApp);
}

LONG lineGetMessage(HLINEAPP hLineApp, LINEMESSAGE* lpMessage, DWORD dwTimeout) {
  if (std::shared_ptr<RemoteRuntime> remote = RemoteRuntime::Current()) {
    return remote->GetMessage(hLineApp, lpMessage, dwTimeout);
  }
  if (std::shared_ptr<Runtime> runtime = Runtime::Current()) {
    return runtime->GetMessage(hLineApp, lpMessage, dwTimeout);
  }
  // With no host, WaitOnInvalidHandle is given the caller's timeout before the invalid-handle
  // error is returned.
  Runtime::WaitOnInvalidHandle(dwTimeout);
  return LINEERR_INVALAPPHANDLE;
}

DWORD lineWaitForMessageEvent(HANDLE hEvent, DWORD dwMilliseconds) {
  if (std::shared_ptr<RemoteRuntime> remote = RemoteRuntime::Current()) {
    return remote->WaitForEvent(hEvent, dwMilliseconds);
  }
  if (std::shared_ptr<Runtime> runtime = Runtime::Current()) {
    return runtime->WaitForEvent(hEvent, dwMilliseconds);
  }
  Runtime::WaitOnInvalidHandle(dwMilliseconds);
  return WAIT_FAILED;
}

LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion,
                             DWORD dwAPIHighVersion, LPDWORD lpdwAPIVersion, LINEEXTENSIONID* lpExtensionID) {
  // The generic lambda takes `auto&`, so the same body compiles against RemoteRuntime and Runtime,
  // which expose matching member functions.
  return WithRuntime(LINEERR_INVALAPPHANDLE, [&](auto& r) {
    return r.NegotiateAPIVersion(hLineApp, dwDeviceID, dwAPILowVersion, dwAPIHighVersion, lpdwAPIVersion,
                                 lpExtensionID);
  });
}

LONG lineGetDevCapsA(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD,
                     LINEDEVCAPS* lpLineDevCaps) {
  return WithRuntime(LINEERR_INVALAPPHANDLE, [&](auto& r) {
    return r.GetDevCaps(hLineApp, dwDeviceID, dwAPIVersion, lpLineDevCaps);
  });
}

// The extension version, media modes, address ID and call parameters are accepted but not passed
// on.
LONG lineOpenA(HLINEAPP hLineApp, DWORD dwDeviceID, LPHLINE lphLine, DWORD dwAPIVersion, DWORD,
               DWORD_PTR dwCallbackInstance, DWORD dwPrivileges, DWORD, const LINECALLPARAMS*) {
  return WithRuntime(LINEERR_INVALAPPHANDLE, [&](auto& r) {
    return r.Open(hLineApp, dwDeviceID, lphLine, dwAPIVersion, dwCallbackInstance, dwPrivileges);
  });
}

LONG lineClose(HLINE hLine) {
  return WithRuntime(LINEERR_INVALLINEHANDLE, [&](auto& r) { return r.Close(hLine); });
}

LONG lineGetLineDevStatusA(HLINE hLine, LINEDEVSTATUS* lpLineDevStatus) {
  return WithRuntime(LINEERR_INVALLINEHANDLE,
                     [&](auto& r) { return r.GetLineDevStatus(hLine, lpLineDevStatus); });
}

LONG lineMakeCallA(HLINE hLine, LPHCALL lphCall, LPCSTR lpszDestAddress, DWORD dwCountryCode,
                   const LINECALLPARAMS* lpCallParams) {
  return WithRuntime(LINEERR_INVALLINEHANDLE, [&](auto& r) {
    return r.MakeCall(hLine, lphCall, lpszDestAddress, dwCountryCode, lpCallParams);
  });
}

// The user-user information is ignored. Drop, accept, answer, hold and unhold all go through
// RequestOnCall with their own request code.
LONG lineDrop(HCALL hCall, LPCSTR, DWORD) {
  return WithRuntime(LINEERR_INVALCALLHANDLE,
                     [&](auto& r) { return r.RequestOnCall(hCall, Runtime::CallRequest::Drop); });
}

LONG lineAccept(HCALL hCall, LPCSTR, DWORD) {
  return WithRuntime(LINEERR_INVALCALLHANDLE,
                     [&](auto& r) { return r.RequestOnCall(hCall, Runtime::CallRequest::Accept); });
}

LONG lineAnswer(HCALL hCall, LPCSTR, DWORD) {
  return WithRuntime(LINEERR_INVALCALLHANDLE,
                     [&](auto& r) { return r.RequestOnCall(hCall, Runtime::CallRequest::Answer); });
}

LONG lineHold(HCALL hCall) {
  return WithRuntime(LINEERR_INVALCALLHANDLE,
                     [&](auto& r) { return r.RequestOnCall(hCall, Runtime::CallRequest::Hold); });
}

LONG lineUnhold(HCALL hCall) {
  return WithRuntime(LINEERR_INVALCALLHANDLE,
                     [&](auto& r) { return r.RequestOnCall(hCall, Runtime::CallRequest::Unhold); });
}

LONG linePickupA(HLINE hLine, DWORD dwAddressID, LPHCALL lphCall, LPCSTR lpszDestAddress,
                 LPCSTR lpszGroupID) {
  return WithRuntime(LINEERR_INVALLINEHANDLE, [&](auto& r) {
    return r.Pickup(hLine, dwAddressID, lphCall, lpszDestAddress, lpszGroupID);
  });
}

// In served mode, the daemon checks that this session owns the call before deallocating it.
LONG lineDeallocateCall(HCALL hCall) {
  return WithRuntime(LINEERR_INVALCALLHANDLE, [&](auto& r) { return r.DeallocateCall(hCall); });
}

LONG lineGetCallInfoA(HCALL hCall, LINECALLINFO* lpCallInfo) {
  return WithRuntime(LINEERR_INVALCALLHANDLE, [&](auto& r) { return r.GetCallInfo(hCall, lpCallInfo); });
}

LONG lineGetCallStatus(HCALL hCall, LINECALLSTATUS* lpCallStatus) {
  return WithRuntime(LINEERR_INVALCALLHANDLE,
                     [&](auto& r) { return r.GetCallStatus(hCall, lpCallStatus); });
}

LONG lineSetCallPrivilege(HCALL hCall, DWORD dwCallPrivilege) {
  return WithRuntime(LINEERR_INVALCALLHANDLE,
                     [&](auto& r) { return r.SetCallPrivilege(hCall, dwCallPrivilege); });
}

}  // extern "C"
