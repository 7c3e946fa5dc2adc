#pragma once

#include "telephony/tapi_contract.h"

class CProviderTapiLine;

// The provider object of kestavon.tsp, from TSPI_providerInit to
// TSPI_providerShutdown: what TAPI gave at init, and the opening of the
// provider's one line. TAPI calls it one request at a time.
class CVirtualProvider {
 public:
  // Makes sure the agent's registry key exists, then the object.
  static CVirtualProvider* Create(ASYNC_COMPLETION completionProc, DWORD permanentProviderID,
                                  DWORD lineDeviceIDBase);
  CVirtualProvider(const CVirtualProvider&) = delete;
  CVirtualProvider& operator=(const CVirtualProvider&) = delete;

  // The provider offers exactly one line.
  static DWORD getLineCount();

  // Creates the line, connects it to the service and hands it to TAPI in
  // *hdLine: 0, or LINEERR_OPERATIONFAILED (the line is gone again) when
  // the service cannot be reached.
  LONG TSPI_lineOpen(DWORD deviceID, HTAPILINE htLine, LPHDRVLINE hdLine, DWORD tspiVersion, LINEEVENT eventProc,
                     HPROVIDER provider);

  void setModuleHandle(HINSTANCE module) { m_module = module; }
  ASYNC_COMPLETION getCompletionProc() const { return m_completionProc; }
  DWORD getPermanentProviderID() const { return m_permanentProviderID; }
  DWORD getLineDeviceIDBase() const { return m_lineDeviceIDBase; }

 private:
  CVirtualProvider(ASYNC_COMPLETION completionProc, DWORD permanentProviderID, DWORD lineDeviceIDBase);

  HINSTANCE m_module = nullptr;
  const ASYNC_COMPLETION m_completionProc;
  const DWORD m_permanentProviderID;
  const DWORD m_lineDeviceIDBase;
};
