/*
 * Builds the provider object and opens its single line. Create makes sure the registry key exists,
 * then keeps what TAPI passed at init. TSPI_lineOpen builds a CProviderTapiLine from that state
 * and the module handle, loads and saves its configuration, wires its callbacks and connects it. A
 * unique_ptr owns the line until LineOpen succeeds; only then does TAPI get it as the driver line
 * handle.
 */
#include "agent/virtual_provider.h"

#include <ios>
#include <memory>

#include "agent/agent_registry.h"
#include "agent/provider_tapi_line.h"
#include "common/config_store.h"
#include "common/trace_log.h"

CVirtualProvider::CVirtualProvider(ASYNC_COMPLETION completionProc, DWORD permanentProviderID,
                                   DWORD lineDeviceIDBase)
    : m_completionProc(completionProc),
      m_permanentProviderID(permanentProviderID),
      m_lineDeviceIDBase(lineDeviceIDBase) {}

CVirtualProvider* CVirtualProvider::Create(ASYNC_COMPLETION completionProc, DWORD permanentProviderID,
                                           DWORD lineDeviceIDBase) {
  FunctionTrace trace("CVirtualProvider::Create()");
  createRegistryKey(kZentavrixKey, kKestavonKeyName);
  auto* provider = new CVirtualProvider(completionProc, permanentProviderID, lineDeviceIDBase);
  TraceStream(INFO) << "LineDeviceIDBase=" << lineDeviceIDBase << std::endl;
  TraceStream(INFO) << "PermanentProviderID=" << permanentProviderID << std::endl;
  return provider;
}

DWORD CVirtualProvider::getLineCount() {
  constexpr DWORD kLines = 1;
  TraceStream(INFO) << "NumLines: " << kLines << std::endl;
  return kLines;
}

LONG CVirtualProvider::TSPI_lineOpen(DWORD deviceID, HTAPILINE htLine, LPHDRVLINE hdLine, DWORD,
                                     LINEEVENT eventProc, HPROVIDER provider) {
  FunctionTrace trace("CVirtualProvider::TSPI_lineOpen()");
  // m_module is null unless setModuleHandle ran first.
  auto line = std::make_unique<CProviderTapiLine>(m_module, deviceID, m_lineDeviceIDBase, htLine);
  line->setProviderHandle(provider);
  line->setPermanentProviderID(m_permanentProviderID);
  line->LoadConfiguration();
  line->SaveConfiguration();
  line->setEventProc(eventProc);
  // The completion callback comes from provider init, not from this open.
  line->setCompletitionProc(m_completionProc);
  const LONG result = line->LineOpen();
  TraceStream(INFO) << "tapiLine->LineOpen(): result: 0x" << std::hex << static_cast<DWORD>(result) << std::dec
                    << std::endl;
  // TAPI never closes a line whose open failed: it ends here.
  if (result != 0) return result;
  // release ends the unique_ptr's ownership, so the line outlives this call.
  if (hdLine != nullptr) *hdLine = reinterpret_cast<HDRVLINE>(line.release());
  return 0;
}
