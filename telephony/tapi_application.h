#pragma once

#include "telephony/tapi_contract.h"

// The telephony functions for applications ("A" forms: texts in and out are
// single-byte UTF-8). The runtime lives in the process of the application:
// the first lineInitializeExA of the process loads the providers of the
// provider list, the last lineShutdown unloads them. Provider code never runs
// on the calling thread: every provider has one worker thread that runs its
// TSPI functions in order.
//
// Synchronous functions return 0 or a LINEERR_ code. Asynchronous ones
// (lineMakeCallA, lineDrop, lineAccept, lineAnswer, lineHold, lineUnhold,
// linePickupA) return once the provider has taken the request: a positive
// request identifier, whose result arrives later as LINE_REPLY (dwParam1 the
// request identifier, dwParam2 0 or a LINEERR_ code), or the LINEERR_ code
// of a request that cannot start or that the provider refused at once (no
// LINE_REPLY follows). For lineMakeCallA and linePickupA the new call handle
// is written when the request is taken (0 when it is refused).
//
// Events reach an application through its message queue: lineInitializeExA
// requires LINEINITIALIZEEXOPTION_USEEVENT and hands back an event handle that
// is signalled while messages are waiting. The handle is the runtime's own
// object: wait on it with lineWaitForMessageEvent, fetch with lineGetMessage.
// After lineShutdown the handle is invalid: a wait on it (or on the
// application handle) lasts its time-out and then fails, so that an event
// loop cannot spin while its application initialises again; a wait without
// time-out fails at once. A wait in progress when lineShutdown runs ends at once.
//
// All functions may be called from any thread of the application.

extern "C" {

LONG lineInitializeExA(LPHLINEAPP lphLineApp, HINSTANCE hInstance, void* lpfnCallback,
                       LPCSTR lpszFriendlyAppName, LPDWORD lpdwNumDevs, LPDWORD lpdwAPIVersion,
                       LINEINITIALIZEEXPARAMS* lpLineInitializeExParams);
LONG lineShutdown(HLINEAPP hLineApp);

// Waits up to dwTimeout milliseconds (INFINITE: no limit) for a message and
// takes it; LINEERR_OPERATIONFAILED when none arrived in time,
// LINEERR_INVALAPPHANDLE when the application shuts down meanwhile or is
// not (or no longer) initialised.
LONG lineGetMessage(HLINEAPP hLineApp, LINEMESSAGE* lpMessage, DWORD dwTimeout);

// Waits up to dwMilliseconds for the event handle of lineInitializeExA:
// WAIT_OBJECT_0 while a message is waiting, WAIT_TIMEOUT, or WAIT_FAILED for
// a handle that is not (or no longer) valid.
//
// lineGetCallInfoA fills, besides the provider's items, hLine,
// dwLineDeviceID, dwAddressID (from the provider's TSPI_lineGetCallAddressID),
// dwNumOwners, dwNumMonitors and dwAppName: the name given to
// lineInitializeExA (or the program's name) of the application that placed,
// answered or accepted the call first.
DWORD lineWaitForMessageEvent(HANDLE hEvent, DWORD dwMilliseconds);

LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion,
                             DWORD dwAPIHighVersion, LPDWORD lpdwAPIVersion, LINEEXTENSIONID* lpExtensionID);
LONG lineGetDevCapsA(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD dwExtVersion,
                     LINEDEVCAPS* lpLineDevCaps);
LONG lineOpenA(HLINEAPP hLineApp, DWORD dwDeviceID, LPHLINE lphLine, DWORD dwAPIVersion, DWORD dwExtVersion,
               DWORD_PTR dwCallbackInstance, DWORD dwPrivileges, DWORD dwMediaModes,
               const LINECALLPARAMS* lpCallParams);
LONG lineClose(HLINE hLine);
// The line device's status. The device-specific part is the provider's own
// data, handed on as it is (the Android line provider puts a NUL-terminated
// text there: why its last dial or its link to the phone failed).
LONG lineGetLineDevStatusA(HLINE hLine, LINEDEVSTATUS* lpLineDevStatus);

LONG lineMakeCallA(HLINE hLine, LPHCALL lphCall, LPCSTR lpszDestAddress, DWORD dwCountryCode,
                   const LINECALLPARAMS* lpCallParams);
LONG lineDrop(HCALL hCall, LPCSTR lpsUserUserInfo, DWORD dwSize);
LONG lineAccept(HCALL hCall, LPCSTR lpsUserUserInfo, DWORD dwSize);
LONG lineAnswer(HCALL hCall, LPCSTR lpsUserUserInfo, DWORD dwSize);
LONG lineHold(HCALL hCall);
LONG lineUnhold(HCALL hCall);
LONG linePickupA(HLINE hLine, DWORD dwAddressID, LPHCALL lphCall, LPCSTR lpszDestAddress, LPCSTR lpszGroupID);
LONG lineDeallocateCall(HCALL hCall);
LONG lineGetCallInfoA(HCALL hCall, LINECALLINFO* lpCallInfo);
LONG lineGetCallStatus(HCALL hCall, LINECALLSTATUS* lpCallStatus);
LONG lineSetCallPrivilege(HCALL hCall, DWORD dwCallPrivilege);

// Locations. hLineApp may be 0 (no initialisation needed). The two buffers of
// tapiGetLocationInfoA hold at least 8 bytes each.
LONG lineGetTranslateCapsA(HLINEAPP hLineApp, DWORD dwAPIVersion, LINETRANSLATECAPS* lpTranslateCaps);
LONG tapiGetLocationInfoA(LPSTR lpszCountryCode, LPSTR lpszCityCode);

// The provider list (file names single-byte). Adding and removing run the
// provider's install and remove exports on a thread of their own. A change
// takes effect for the next initialisation of the runtime.
LONG lineGetProviderList(DWORD dwAPIVersion, LINEPROVIDERLIST* lpProviderList);
LONG lineGetProviderListA(DWORD dwAPIVersion, LINEPROVIDERLIST* lpProviderList);
LONG lineAddProvider(LPCSTR lpszProviderFilename, HWND hwndOwner, LPDWORD lpdwPermanentProviderID);
LONG lineAddProviderA(LPCSTR lpszProviderFilename, HWND hwndOwner, LPDWORD lpdwPermanentProviderID);
LONG lineRemoveProvider(DWORD dwPermanentProviderID, HWND hwndOwner);
// Shows the provider's configuration: its TUISPI_providerConfig runs in
// this process (whichever host runs the provider), on a thread of its own.
// LINEERR_INVALPARAM for an unknown provider, LINEERR_OPERATIONUNAVAIL
// when it has no configuration.
LONG lineConfigProvider(HWND hwndOwner, DWORD dwPermanentProviderID);

}  // extern "C"
