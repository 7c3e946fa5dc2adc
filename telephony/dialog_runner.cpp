/*
 * Finds TUISPI_providerGenericDialog in the named user-interface library, or falls back to the
 * provider's own export, and calls it on the caller's thread. The call gets a callback that
 * refuses every request and an event record whose signal only sets a flag. Both the result and the
 * flag go to the trace, and the library is unloaded once the dialog returns.
 */
#include "telephony/dialog_runner.h"

#include <dlfcn.h>

#include <atomic>

#include "common/trace_log.h"

namespace telephony {

namespace {

// The dialog may ask its provider for data; this host passes nothing on.
LONG UiDllCallback(DWORD_PTR, DWORD, LPVOID, DWORD) {
  return LINEERR_OPERATIONUNAVAIL;
}

}  // namespace

bool RunGenericDialog(const std::string& uiLibraryPath, GenericDialogFunction fallback,
                      HTAPIDIALOGINSTANCE htDlgInst, std::vector<unsigned char> data) {
  struct DialogEvent : TapiEventRecord {
    std::atomic<bool> signalled{false};
  };
  DialogEvent event;
  // The event record's signal sets an atomic flag, which is then read on the calling thread for
  // the trace line.
  event.signal = [](TapiEventRecord* self) { static_cast<DialogEvent*>(self)->signalled = true; };

  void* uiHandle = nullptr;
  GenericDialogFunction dialog = nullptr;
  if (!uiLibraryPath.empty()) {
    uiHandle = ::dlopen(uiLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (uiHandle != nullptr) {
      dialog = reinterpret_cast<GenericDialogFunction>(::dlsym(uiHandle, "TUISPI_providerGenericDialog"));
    } else {
      TraceStream(WARNING) << "Runtime: cannot load the dialog library " << uiLibraryPath << std::endl;
    }
  }
  if (dialog == nullptr) {
    dialog = fallback;
  }
  if (dialog != nullptr) {
    // Empty data is passed as a null pointer with size 0.
    const LONG result = dialog(&UiDllCallback, htDlgInst, data.empty() ? nullptr : data.data(),
                               static_cast<DWORD>(data.size()), static_cast<TapiEventRecord*>(&event));
    TraceStream(TAPI) << "Runtime: TUISPI_providerGenericDialog: 0x" << std::hex << static_cast<DWORD>(result)
                      << std::dec << (event.signalled ? ", event signalled" : ", event not signalled")
                      << std::endl;
  } else {
    TraceStream(WARNING) << "Runtime: the provider has no TUISPI_providerGenericDialog" << std::endl;
  }
  if (uiHandle != nullptr) {
    ::dlclose(uiHandle);
  }
  // True whenever some dialog function ran, whatever result it gave.
  return dialog != nullptr;
}

}  // namespace telephony
