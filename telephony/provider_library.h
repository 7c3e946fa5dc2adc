#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "telephony/tapi_contract.h"

// One provider library loaded with dlopen, with its TSPI/TUISPI exports
// resolved by name (nullptr for an export the provider does not have).
// Whoever calls the exports keeps this object alive meanwhile.
namespace telephony {

struct ProviderExports {
  decltype(&TSPI_lineNegotiateTSPIVersion) lineNegotiateTSPIVersion = nullptr;
  decltype(&TSPI_providerEnumDevices) providerEnumDevices = nullptr;
  decltype(&TSPI_providerInit) providerInit = nullptr;
  decltype(&TSPI_providerShutdown) providerShutdown = nullptr;
  decltype(&TSPI_providerInstall) providerInstall = nullptr;
  decltype(&TSPI_providerRemove) providerRemove = nullptr;
  decltype(&TSPI_providerFreeDialogInstance) providerFreeDialogInstance = nullptr;
  decltype(&TSPI_lineOpen) lineOpen = nullptr;
  decltype(&TSPI_lineClose) lineClose = nullptr;
  decltype(&TSPI_lineCloseCall) lineCloseCall = nullptr;
  decltype(&TSPI_lineMakeCall) lineMakeCall = nullptr;
  decltype(&TSPI_lineDrop) lineDrop = nullptr;
  decltype(&TSPI_lineAccept) lineAccept = nullptr;
  decltype(&TSPI_lineAnswer) lineAnswer = nullptr;
  decltype(&TSPI_lineHold) lineHold = nullptr;
  decltype(&TSPI_lineUnhold) lineUnhold = nullptr;
  decltype(&TSPI_linePickup) linePickup = nullptr;
  decltype(&TSPI_lineGetDevCaps) lineGetDevCaps = nullptr;
  decltype(&TSPI_lineGetCallInfo) lineGetCallInfo = nullptr;
  decltype(&TSPI_lineGetCallStatus) lineGetCallStatus = nullptr;
  decltype(&TSPI_lineGetLineDevStatus) lineGetLineDevStatus = nullptr;
  decltype(&TSPI_lineGetCallAddressID) lineGetCallAddressID = nullptr;
  decltype(&TUISPI_providerInstall) uiProviderInstall = nullptr;
  decltype(&TUISPI_providerRemove) uiProviderRemove = nullptr;
  decltype(&TUISPI_providerGenericDialog) uiProviderGenericDialog = nullptr;
  decltype(&TUISPI_providerConfig) uiProviderConfig = nullptr;
};

class ProviderLibrary {
 public:
  // Loads `path`; nullptr with the loader's message in `*error` on failure.
  static std::unique_ptr<ProviderLibrary> Load(const std::filesystem::path& path, std::string* error);
  ~ProviderLibrary();
  ProviderLibrary(const ProviderLibrary&) = delete;
  ProviderLibrary& operator=(const ProviderLibrary&) = delete;

  const ProviderExports& exports() const { return m_exports; }
  const std::filesystem::path& path() const { return m_path; }

  // Keeps the code mapped after destruction: a thread of the library may
  // still run (a worker that did not end in time).
  void KeepLoaded() { m_keepLoaded = true; }
  // Unmaps the code now, for a provider that is shut down and whose worker
  // has ended, so that nothing runs it any more: exports() stays readable,
  // but its functions must not be called again.
  void Unload();

 private:
  ProviderLibrary(void* handle, std::filesystem::path path);

  void* m_handle;
  std::filesystem::path m_path;
  ProviderExports m_exports;
  bool m_keepLoaded = false;
};

}  // namespace telephony
