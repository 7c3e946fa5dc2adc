/*
 * Opens a provider's shared library and looks up its TSPI and TUISPI entry points by name into one
 * table of function pointers. Load is the only way to build an object: it reports the loader's
 * message on failure, and the private constructor fills the table from the handle it is given.
 * Unload and the destructor share one release path, which KeepLoaded turns into keeping the code
 * mapped.
 */
#include "telephony/provider_library.h"

#include <dlfcn.h>

namespace telephony {
namespace {

// Stores whatever dlsym returns, so an export the library does not have leaves a null pointer in
// the table instead of failing the load.
template <typename Function>
void Resolve(void* handle, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(::dlsym(handle, name));
}

}  // namespace

std::unique_ptr<ProviderLibrary> ProviderLibrary::Load(const std::filesystem::path& path,
                                                       std::string* error) {
  // RTLD_LOCAL keeps the exports of two providers apart: each is resolved
  // through its own handle.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // With RTLD_NOW, a library whose symbols cannot all be bound fails here rather than at its first
  // call.
  if (handle == nullptr) {
    // dlerror may return null, so a fixed text keeps *error from being left empty.
    const char* message = ::dlerror();
    *error = message != nullptr ? message : "dlopen failed";
    return nullptr;
  }
  return std::unique_ptr<ProviderLibrary>(new ProviderLibrary(handle, path));
}

ProviderLibrary::ProviderLibrary(void* handle, std::filesystem::path path)
    : m_handle(handle), m_path(std::move(path)) {
  ProviderExports& e = m_exports;
  Resolve(handle, "TSPI_lineNegotiateTSPIVersion", &e.lineNegotiateTSPIVersion);
  Resolve(handle, "TSPI_providerEnumDevices", &e.providerEnumDevices);
  Resolve(handle, "TSPI_providerInit", &e.providerInit);
  Resolve(handle, "TSPI_providerShutdown", &e.providerShutdown);
  Resolve(handle, "TSPI_providerInstall", &e.providerInstall);
  Resolve(handle, "TSPI_providerRemove", &e.providerRemove);
  Resolve(handle, "TSPI_providerFreeDialogInstance", &e.providerFreeDialogInstance);
  Resolve(handle, "TSPI_lineOpen", &e.lineOpen);
  Resolve(handle, "TSPI_lineClose", &e.lineClose);
  Resolve(handle, "TSPI_lineCloseCall", &e.lineCloseCall);
  Resolve(handle, "TSPI_lineMakeCall", &e.lineMakeCall);
  Resolve(handle, "TSPI_lineDrop", &e.lineDrop);
  Resolve(handle, "TSPI_lineAccept", &e.lineAccept);
  Resolve(handle, "TSPI_lineAnswer", &e.lineAnswer);
  Resolve(handle, "TSPI_lineHold", &e.lineHold);
  Resolve(handle, "TSPI_lineUnhold", &e.lineUnhold);
  Resolve(handle, "TSPI_linePickup", &e.linePickup);
  Resolve(handle, "TSPI_lineGetDevCaps", &e.lineGetDevCaps);
  Resolve(handle, "TSPI_lineGetCallInfo", &e.lineGetCallInfo);
  Resolve(handle, "TSPI_lineGetCallStatus", &e.lineGetCallStatus);
  Resolve(handle, "TSPI_lineGetLineDevStatus", &e.lineGetLineDevStatus);
  Resolve(handle, "TSPI_lineGetCallAddressID", &e.lineGetCallAddressID);
  Resolve(handle, "TUISPI_providerInstall", &e.uiProviderInstall);
  Resolve(handle, "TUISPI_providerRemove", &e.uiProviderRemove);
  Resolve(handle, "TUISPI_providerGenericDialog", &e.uiProviderGenericDialog);
  Resolve(handle, "TUISPI_providerConfig", &e.uiProviderConfig);
}

ProviderLibrary::~ProviderLibrary() {
  Unload();
}

// Clearing the handle in both cases makes a later call, such as the destructor's after an explicit
// Unload, do nothing; with KeepLoaded the handle is dropped without dlclose, so the code stays
// mapped.
void ProviderLibrary::Unload() {
  if (!m_keepLoaded && m_handle != nullptr) {
    ::dlclose(m_handle);
  }
  m_handle = nullptr;
}

}  // namespace telephony
