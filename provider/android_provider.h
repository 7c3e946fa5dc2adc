#pragma once

#include <string>

#include "telephony/tapi_contract.h"

class TapiCall;
class TapiLine;

// The provider object behind the TSPI exports of the Android line provider:
// created by TSPI_providerInit, deleted by TSPI_providerShutdown. It turns
// the telephony service's requests into work of the lines (TapiLine) and
// fills the structures TAPI asks for with the provider's numbers.
//
// TAPI calls it one request at a time (the provider is non-reentrant); the
// lines' own threads reach TAPI only through the callbacks.
class AndroidProvider {
 public:
  AndroidProvider(HINSTANCE module, ASYNC_COMPLETION completionProc, DWORD permanentProviderID,
                  DWORD lineDeviceIDBase);
  AndroidProvider(const AndroidProvider&) = delete;
  AndroidProvider& operator=(const AndroidProvider&) = delete;

  HINSTANCE getModuleHandle() const { return m_module; }
  ASYNC_COMPLETION getCompletionProc() const { return m_completionProc; }
  DWORD getPermanentProviderID() const { return m_permanentProviderID; }
  DWORD getLineDeviceIDBase() const { return m_lineDeviceIDBase; }
  // The line key index (Provider_n) of a TAPI device identifier.
  DWORD InternalLineID(DWORD deviceID) const { return deviceID - m_lineDeviceIDBase; }

  // Creates, configures and opens the line of `deviceID`. On success *hdLine
  // is the line (owned by TAPI's handle until LineClose) and 0 returned; a
  // line that cannot open is closed and deleted again, its result returned.
  LONG LineOpen(DWORD deviceID, HTAPILINE htLine, LPHDRVLINE hdLine, LINEEVENT eventProc, HPROVIDER provider);
  // Closes and deletes a line LineOpen gave out.
  void LineClose(TapiLine* line);
  // Dials, or refuses with LINEERR_CALLUNAVAIL while the line has a call;
  // the request is always completed through the completion callback.
  void MakeCall(DRV_REQUESTID requestID, TapiLine* line, HTAPICALL htCall, LPHDRVCALL hdCall,
                const std::string& destination);

  void GetDevCaps(DWORD deviceID, LINEDEVCAPS* caps) const;
  // 0, or LINEERR_INVALADDRESSID (after filling) for an address other than 0.
  LONG GetAddressCaps(DWORD deviceID, DWORD addressID, LINEADDRESSCAPS* caps) const;
  static void GetAddressStatus(TapiLine* line, LINEADDRESSSTATUS* status);
  // CONNECTED only while the line reaches its phone; the reason of the last
  // failure as text in the device-specific part (dwNeededSize tells a
  // caller whose buffer is too small).
  static void GetLineDevStatus(TapiLine* line, LINEDEVSTATUS* status);
  static void GetCallInfo(TapiCall* call, LINECALLINFO* info);
  static void GetCallStatus(TapiCall* call, LINECALLSTATUS* status);
  // The icon resource of the device's connection mode.
  int GetIconResource(DWORD deviceID) const;

 private:
  const HINSTANCE m_module;
  const ASYNC_COMPLETION m_completionProc;
  const DWORD m_permanentProviderID;
  const DWORD m_lineDeviceIDBase;
};
