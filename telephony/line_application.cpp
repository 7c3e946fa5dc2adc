// The application functions of tapi_application.h that act on lines and
// calls: argument checks that need no runtime, then the process's runtime.
#include <memory>

#include "telephony/line_runtime.h"
#include "telephony/tapi_application.h"

using telephony::Runtime;

namespace {

template <typename Function>
LONG WithRuntime(LONG noRuntime, Function function) {
  std::shared_ptr<Runtime> runtime = Runtime::Current();
  return runtime ? function(*runtime) : noRuntime;
}

}  // namespace

extern "C" {

LONG lineInitializeExA(LPHLINEAPP lphLineApp, HINSTANCE, void*, LPCSTR lpszFriendlyAppName,
                       LPDWORD lpdwNumDevs, LPDWORD lpdwAPIVersion,
                       LINEINITIALIZEEXPARAMS* lpLineInitializeExParams) {
  return Runtime::Initialize(lphLineApp, lpszFriendlyAppName, lpdwNumDevs, lpdwAPIVersion,
                             lpLineInitializeExParams);
}

LONG lineShutdown(HLINEAPP hLineApp) {
  return Runtime::Shutdown(hLineApp);
}

LONG lineGetMessage(HLINEAPP hLineApp, LINEMESSAGE* lpMessage, DWORD dwTimeout) {
  if (std::shared_ptr<Runtime> runtime = Runtime::Current()) {
    return runtime->GetMessage(hLineApp, lpMessage, dwTimeout);
  }
  Runtime::WaitOnInvalidHandle(dwTimeout);
  return LINEERR_INVALAPPHANDLE;
}

DWORD lineWaitForMessageEvent(HANDLE hEvent, DWORD dwMilliseconds) {
  if (std::shared_ptr<Runtime> runtime = Runtime::Current()) {
    return runtime->WaitForEvent(hEvent, dwMilliseconds);
  }
  Runtime::WaitOnInvalidHandle(dwMilliseconds);
  return WAIT_FAILED;
}

LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion,
                             DWORD dwAPIHighVersion, LPDWORD lpdwAPIVersion, LINEEXTENSIONID* lpExtensionID) {
  return WithRuntime(LINEERR_INVALAPPHANDLE, [&](Runtime& r) {
    return r.NegotiateAPIVersion(hLineApp, dwDeviceID, dwAPILowVersion, dwAPIHighVersion, lpdwAPIVersion,
                                 lpExtensionID);
  });
}

LONG lineGetDevCapsA(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD,
                     LINEDEVCAPS* lpLineDevCaps) {
  return WithRuntime(LINEERR_INVALAPPHANDLE, [&](Runtime& r) {
    return r.GetDevCaps(hLineApp, dwDeviceID, dwAPIVersion, lpLineDevCaps);
  });
}

LONG lineOpenA(HLINEAPP hLineApp, DWORD dwDeviceID, LPHLINE lphLine, DWORD dwAPIVersion, DWORD,
               DWORD_PTR dwCallbackInstance, DWORD dwPrivileges, DWORD, const LINECALLPARAMS*) {
  return WithRuntime(LINEERR_INVALAPPHANDLE, [&](Runtime& r) {
    return r.Open(hLineApp, dwDeviceID, lphLine, dwAPIVersion, dwCallbackInstance, dwPrivileges);
  });
}

LONG lineClose(HLINE hLine) {
  return WithRuntime(LINEERR_INVALLINEHANDLE, [&](Runtime& r) { return r.Close(hLine); });
}

LONG lineMakeCallA(HLINE hLine, LPHCALL lphCall, LPCSTR lpszDestAddress, DWORD dwCountryCode,
                   const LINECALLPARAMS* lpCallParams) {
  return WithRuntime(LINEERR_INVALLINEHANDLE, [&](Runtime& r) {
    return r.MakeCall(hLine, lphCall, lpszDestAddress, dwCountryCode, lpCallParams);
  });
}

LONG lineDrop(HCALL hCall, LPCSTR, DWORD) {
  return WithRuntime(LINEERR_INVALCALLHANDLE,
                     [&](Runtime& r) { return r.RequestOnCall(hCall, Runtime::CallRequest::Drop); });
}

LONG lineAccept(HCALL hCall, LPCSTR, DWORD) {
  return WithRuntime(LINEERR_INVALCALLHANDLE,
                     [&](Runtime& r) { return r.RequestOnCall(hCall, Runtime::CallRequest::Accept); });
}

LONG lineAnswer(HCALL hCall, LPCSTR, DWORD) {
  return WithRuntime(LINEERR_INVALCALLHANDLE,
                     [&](Runtime& r) { return r.RequestOnCall(hCall, Runtime::CallRequest::Answer); });
}

LONG lineHold(HCALL hCall) {
  return WithRuntime(LINEERR_INVALCALLHANDLE,
                     [&](Runtime& r) { return r.RequestOnCall(hCall, Runtime::CallRequest::Hold); });
}

LONG lineUnhold(HCALL hCall) {
  return WithRuntime(LINEERR_INVALCALLHANDLE,
                     [&](Runtime& r) { return r.RequestOnCall(hCall, Runtime::CallRequest::Unhold); });
}

LONG linePickupA(HLINE hLine, DWORD dwAddressID, LPHCALL lphCall, LPCSTR lpszDestAddress,
                 LPCSTR lpszGroupID) {
  return WithRuntime(LINEERR_INVALLINEHANDLE, [&](Runtime& r) {
    return r.Pickup(hLine, dwAddressID, lphCall, lpszDestAddress, lpszGroupID);
  });
}

LONG lineDeallocateCall(HCALL hCall) {
  return WithRuntime(LINEERR_INVALCALLHANDLE, [&](Runtime& r) { return r.DeallocateCall(hCall); });
}

LONG lineGetCallInfoA(HCALL hCall, LINECALLINFO* lpCallInfo) {
  return WithRuntime(LINEERR_INVALCALLHANDLE, [&](Runtime& r) { return r.GetCallInfo(hCall, lpCallInfo); });
}

LONG lineGetCallStatus(HCALL hCall, LINECALLSTATUS* lpCallStatus) {
  return WithRuntime(LINEERR_INVALCALLHANDLE,
                     [&](Runtime& r) { return r.GetCallStatus(hCall, lpCallStatus); });
}

LONG lineSetCallPrivilege(HCALL hCall, DWORD dwCallPrivilege) {
  return WithRuntime(LINEERR_INVALCALLHANDLE,
                     [&](Runtime& r) { return r.SetCallPrivilege(hCall, dwCallPrivilege); });
}

}  // extern "C"
