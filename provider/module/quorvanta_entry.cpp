// The exports of quorvanta.tsp: the TSPI functions the telephony runtime
// calls, the TUISPI functions it calls in an application's process, and
// ProviderConfig for "rundll32 quorvanta.tsp, ProviderConfig". Everything but
// the process-wide state below is forwarded to AndroidProvider and TapiLine.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>

#include "common/config_store.h"
#include "common/trace_log.h"
#include "platform/module_path.h"
#include "platform/process.h"
#include "platform/text_conversion.h"
#include "provider/android_provider.h"
#include "provider/application_mode.h"
#include "provider/line_configuration.h"
#include "provider/provider_icons.h"
#include "provider/serial_device_refresh.h"
#include "provider/tapi_call.h"
#include "provider/tapi_line.h"
#include "telephony/tapi_contract.h"

// Gives every entry C linkage and default visibility, so the telephony runtime finds it by its
// plain name even when the rest of the library is built with hidden symbols.
#define QUORVANTA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The telephony entries trace under this name; the configuration paths call InitTrace again with
// kGuiTraceName before showing any window.
constexpr const char* kTraceName = "Quorvanta";
constexpr const char* kGuiTraceName = "Quorvanta_GUI";
// Written back by TSPI_lineNegotiateTSPIVersion whatever range the runtime offers.
constexpr DWORD kNegotiatedVersion = 0x00020002;
// The limit handed to ToSingleByte when TSPI_lineMakeCall converts the destination.
constexpr std::size_t kMaxDestination = 127;  // characters of a dialled number
// Bounds the name TSPI_providerUIIdentify writes: at most kMaxPath - 1 = 259 characters plus the
// NUL.
constexpr std::size_t kMaxPath = 260;         // characters of the library path

// Process-wide state of the library.
HINSTANCE g_module = nullptr;                       // this library, recorded at load
// Null before TSPI_providerInit and after TSPI_providerShutdown; every entry that uses it checks
// it first and returns 0 when it is absent.
std::unique_ptr<AndroidProvider> g_provider;         // between providerInit and providerShutdown
// Recorded by TSPI_providerEnumDevices, which comes before any line is opened; TSPI_lineOpen hands
// it to LineOpen for the new line.
HPROVIDER g_providerHandle = nullptr;                // from providerEnumDevices, copied into every line
LINEEVENT g_lineCreateProc = nullptr;                // from providerEnumDevices

// The full path of this library.
std::string LibraryPath() { return platform::ContainingBinary().string(); }

// Runs when the library is loaded, before any entry can be called. It records the module handle
// that TSPI_providerInit passes to the provider and TSPI_lineGetIcon traces, then starts the trace
// under kTraceName.
__attribute__((constructor)) void OnLibraryAttach() {
  g_module = static_cast<HINSTANCE>(platform::ContainingModuleHandle());
  InitTrace(kTraceName);
  TraceStream(INFO) << "DLL_PROCESS_ATTACH!" << std::endl;
}

// Runs when the library is unloaded and only writes to the trace.
__attribute__((destructor)) void OnLibraryDetach() {
  TraceStream(INFO) << "DLL_PROCESS_DETACH" << std::endl;
}

// A driver handle is read back as the address of its line or call object; there is no lookup.
TapiLine* LineOf(HDRVLINE hdLine) { return reinterpret_cast<TapiLine*>(hdLine); }
TapiCall* CallOf(HDRVCALL hdCall) { return reinterpret_cast<TapiCall*>(hdCall); }

// A call request handed to the call's line; the request identifier, or 0
// when there is no provider object or no such call. The line acts on its
// current call, so a request for a call that has since been replaced by
// another fails instead of reaching the phone's present call.
LONG ForwardToCallLine(DRV_REQUESTID requestID, HDRVCALL hdCall, bool (TapiLine::*request)(DRV_REQUESTID)) {
  // Gives 0 when there is no provider, no handle, or a call that has no line.
  if (!g_provider || hdCall == nullptr || CallOf(hdCall)->GetLine() == nullptr) return 0;
  TapiLine* line = CallOf(hdCall)->GetLine();
  // A call that the line has replaced gives LINEERR_INVALCALLSTATE rather than 0, and the line is
  // not asked.
  if (line->getCall().get() != CallOf(hdCall)) {
    TraceStream(WARNING) << "Request for a call that is no longer the line's call" << std::endl;
    return LINEERR_INVALCALLSTATE;
  }
  (line->*request)(requestID);
  // The runtime gets the request identifier back, as it does for TSPI_lineMakeCall.
  return static_cast<LONG>(requestID);
}

// The configuration windows live in quorvanta_ui.so beside this library,
// loaded only here: the provider that every telephony process loads never
// pulls the window toolkit in. The module stays loaded once it was. 0 when
// the windows were shown, 1 when they could not be (no display, module
// missing: said on standard error and in the trace).
int RunConfiguration(bool add) {
  FunctionTrace trace("RunConfiguration()");
  const std::string path = platform::ModulePath("quorvanta_ui.so").string();
  // RTLD_NOW resolves every symbol now, so a missing dependency fails here rather than while the
  // windows are open. RTLD_LOCAL keeps the toolkit's symbols out of the global namespace. There is
  // no dlclose, so the module stays loaded.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  using Entry = int (*)(int add);
  Entry entry = module != nullptr ? reinterpret_cast<Entry>(dlsym(module, "RunProviderConfiguration")) : nullptr;
  int status = 1;
  if (entry == nullptr) {
    // dlerror only holds a message when dlopen failed; when dlsym found no entry, the text names
    // the missing symbol and the path instead.
    const std::string problem = module == nullptr ? dlerror() : "no entry RunProviderConfiguration in " + path;
    TraceStream(ERROR) << "RunConfiguration(): cannot load the configuration windows: " << problem << std::endl;
    std::cerr << "quorvanta.tsp: cannot load the configuration windows: " << problem << std::endl;
  } else {
    // The module's entry takes 1 for add mode and 0 for edit mode, and its result becomes the
    // status the caller sees.
    status = entry(add ? 1 : 0);
  }
  TraceStream(INFO) << "RunConfiguration(): ended" << std::endl;
  return status;
}

// The telephony entries report no failure of the windows to their caller.
LONG ShowProviderConfiguration(bool add) {
  // Switches the trace to the window trace name before the windows run.
  InitTrace(kGuiTraceName);
  RunConfiguration(add);
  return 0;
}

// Marks each negotiation in the trace. The fields are printed without zero padding, so 09:05:03
// reads "9:5:3".
void TraceSessionBanner() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string stars(60, '*');
  TraceStream(INFO) << stars << std::endl;
  TraceStream(INFO) << "Session started at " << local.tm_hour << ":" << local.tm_min << ":" << local.tm_sec
                    << std::endl;
  TraceStream(INFO) << stars << std::endl;
}

}  // namespace

QUORVANTA_EXPORT LONG TSPI_lineNegotiateTSPIVersion(DWORD, DWORD dwLowVersion, DWORD dwHighVersion,
                                                    LPDWORD lpdwTSPIVersion) {
  // Negotiation is the runtime's first call into a session, so the trace is started here under
  // kTraceName and the banner separates this session from earlier ones.
  InitTrace(kTraceName);
  FunctionTrace trace("TSPI_lineNegotiateTSPIVersion");
  TraceSessionBanner();
  TraceStream(INFO) << "dwLowVersion=" << std::hex << dwLowVersion << std::endl;
  TraceStream(INFO) << "dwHighVersion=" << std::hex << dwHighVersion << std::endl;
  // The offered range is only traced; the answer is always kNegotiatedVersion, and the call
  // returns 0.
  if (lpdwTSPIVersion != nullptr) *lpdwTSPIVersion = kNegotiatedVersion;
  return 0;
}

QUORVANTA_EXPORT LONG TSPI_providerEnumDevices(DWORD, LPDWORD lpdwNumLines, LPDWORD lpdwNumPhones, HPROVIDER hProvider,
                                               LINEEVENT lpfnLineCreateProc, PHONEEVENT) {
  FunctionTrace trace("TSPI_providerEnumDevices");
  g_providerHandle = hProvider;
  g_lineCreateProc = lpfnLineCreateProc;
  // The line count comes from the NumLines value in the provider's configuration, with 0 when it
  // is missing; no phone devices are ever reported.
  const DWORD lines = readConfigDWORD(ProviderKeyPath(), "NumLines", 0);
  TraceStream(INFO) << "LineCount: " << lines << std::endl;
  if (lpdwNumLines != nullptr) *lpdwNumLines = lines;
  if (lpdwNumPhones != nullptr) *lpdwNumPhones = 0;
  return 0;
}

QUORVANTA_EXPORT LONG TSPI_providerInit(DWORD, DWORD dwPermanentProviderID, DWORD dwLineDeviceIDBase, DWORD,
                                        DWORD_PTR, DWORD_PTR, ASYNC_COMPLETION lpfnCompletionProc,
                                        LPDWORD lpdwTSPIOptions) {
  FunctionTrace trace("TSPI_providerInit");
  TraceStream(INFO) << "Running AndroidProvider::Create" << std::endl;
  // Assigning a new provider destroys any earlier one. The provider receives the module handle,
  // the completion callback, the permanent provider ID and the first line device ID.
  g_provider = std::make_unique<AndroidProvider>(g_module, lpfnCompletionProc, dwPermanentProviderID,
                                                 dwLineDeviceIDBase);
  // Bluetooth lines name their port by COM number; the map gives the device.
  RefreshSerialDeviceMap();
  // Tells the runtime that the provider is not reentrant, so calls into it arrive one at a time.
  if (lpdwTSPIOptions != nullptr) *lpdwTSPIOptions = LINETSPIOPTION_NONREENTRANT;
  return 0;
}

QUORVANTA_EXPORT LONG TSPI_providerShutdown(DWORD, DWORD) {
  FunctionTrace trace("TSPI_providerShutdown");
  // Destroys the provider and whatever it owns; from here on, entries that check g_provider return
  // 0 without acting.
  g_provider.reset();
  return 0;
}

QUORVANTA_EXPORT LONG TSPI_providerInstall(HWND, DWORD dwPermanentProviderID) {
  FunctionTrace trace("TSPI_providerInstall");
  initConfigStore(dwPermanentProviderID);
  return 0;
}

QUORVANTA_EXPORT LONG TUISPI_providerInstall(TUISPIDLLCALLBACK, HWND, DWORD dwPermanentProviderID) {
  FunctionTrace trace("TUISPI_providerInstall");
  // The configuration store's result is only traced; the runtime is always told 0.
  const int result = initConfigStore(dwPermanentProviderID);
  TraceStream(INFO) << "initConfigStore() Result: " << result << std::endl;
  return 0;
}

QUORVANTA_EXPORT LONG TSPI_providerRemove(HWND, DWORD) {
  FunctionTrace trace("TSPI_providerRemove");
  return 0;
}

QUORVANTA_EXPORT LONG TUISPI_providerRemove(TUISPIDLLCALLBACK, HWND, DWORD) {
  FunctionTrace trace("TUISPI_providerRemove");
  return 0;
}

QUORVANTA_EXPORT LONG TSPI_providerCreateLineDevice(DWORD_PTR, DWORD) {
  FunctionTrace trace("TSPI_providerCreateLineDevice");
  // Lines come only from NumLines at enumeration, so creating one on request always fails.
  return LINEERR_OPERATIONFAILED;
}

QUORVANTA_EXPORT LONG TSPI_providerUIIdentify(LPWSTR lpszUIDLLName) {
  FunctionTrace trace("TSPI_providerUIIdentify");
  if (lpszUIDLLName == nullptr) return 0;
  // This library's own path is given as the UI module, because the same library exports the TUISPI
  // functions. A longer path is cut to 259 characters, so the caller's buffer must hold kMaxPath
  // characters.
  std::u16string path = platform::ToUtf16(LibraryPath());
  if (path.size() > kMaxPath - 1) path.resize(kMaxPath - 1);
  std::copy(path.begin(), path.end(), lpszUIDLLName);
  lpszUIDLLName[path.size()] = u'\0';
  return 0;
}

QUORVANTA_EXPORT LONG TSPI_providerConfig(HWND, DWORD) {
  FunctionTrace trace("TSPI_providerConfig");
  // All four configuration entries open the windows in edit mode (add false) and return 0, whether
  // or not the windows could be shown.
  return ShowProviderConfiguration(false);
}

QUORVANTA_EXPORT LONG TUISPI_lineConfigDialog(TUISPIDLLCALLBACK, DWORD, HWND, LPCWSTR) {
  FunctionTrace trace("TUISPI_lineConfigDialog");
  return ShowProviderConfiguration(false);
}

QUORVANTA_EXPORT LONG TUISPI_lineConfigDialogEdit(TUISPIDLLCALLBACK, DWORD, HWND, LPCWSTR, const void*, DWORD,
                                                  VARSTRING*) {
  FunctionTrace trace("TUISPI_lineConfigDialogEdit");
  return ShowProviderConfiguration(false);
}

QUORVANTA_EXPORT LONG TUISPI_phoneConfigDialog(TUISPIDLLCALLBACK, DWORD, HWND, LPCWSTR) {
  FunctionTrace trace("TUISPI_phoneConfigDialog");
  return ShowProviderConfiguration(false);
}

QUORVANTA_EXPORT LONG TUISPI_providerConfig(TUISPIDLLCALLBACK, HWND, DWORD) {
  FunctionTrace trace("TUISPI_providerConfig");
  int exitCode = 0;
  // Runs the configuration in a separate process through ProviderConfig. Its exit code is not
  // examined; only a failure to start the process is traced, and 0 is returned either way.
  const uint32_t error = platform::RunProcess("rundll32 quorvanta.tsp, ProviderConfig", &exitCode);
  if (error != 0) {
    TraceStream(ERROR) << "RunConfigAsRunDllDialog(): CreateProcess failed: " << error << std::endl;
  }
  return 0;
}

// Reads its options from the command line: "/language=de" stores Language 1, "/language=en" stores
// 0, and "/add" selects add mode. For "/add /language=en" it stores 0 and calls
// RunConfiguration(true). When both languages are given, English wins because it is written
// second.
QUORVANTA_EXPORT void ProviderConfig(void*, void*, const char* lpszCmdLine, int) {
  FunctionTrace trace("ProviderConfig");
  const std::string params = lpszCmdLine != nullptr ? lpszCmdLine : "";
  TraceStream(INFO) << "Params: " << params << std::endl;
  if (params.find("/language=de") != std::string::npos) {
    TraceStream(INFO) << "Language: de" << std::endl;
    writeConfigInt("Language", 1);
  }
  if (params.find("/language=en") != std::string::npos) {
    TraceStream(INFO) << "Language: en" << std::endl;
    writeConfigInt("Language", 0);
  }
  InitTrace(kGuiTraceName);
  // rundll32 entries return nothing; this one runs in a process of its own
  // (rundll32), whose exit status is the only way to tell a script that no
  // window could be shown.
  if (RunConfiguration(params.find("/add") != std::string::npos) != 0) std::exit(1);
}

QUORVANTA_EXPORT LONG TUISPI_providerGenericDialog(TUISPIDLLCALLBACK, HTAPIDIALOGINSTANCE, LPVOID lpParams,
                                                   DWORD dwSize, HANDLE hEvent) {
  FunctionTrace trace("TUISPI_providerGenericDialog");
  // The event is set first, so it is set on every path, including the early return below.
  TapiSetEvent(hEvent);
  ApplicationRequest request;
  // The unpacked request is used only for tracing; ExecuteApplicationInUserEnviroment gets the raw
  // block again.
  if (!UnpackApplicationRequest(lpParams, dwSize, &request)) {
    TraceStream(ERROR) << "TUISPI_providerGenericDialog(): request block missing or too short" << std::endl;
    return 0;
  }
  TraceStream(INFO) << "TUISPI_providerGenericDialog(): Executable: " << request.path << std::endl;
  TraceStream(INFO) << "TUISPI_providerGenericDialog(): Parameter: " << request.params << std::endl;
  TraceStream(INFO) << "TUISPI_providerGenericDialog(): Phonenumber:  " << request.number << std::endl;
  ExecuteApplicationInUserEnviroment(lpParams, dwSize);
  return 0;
}

QUORVANTA_EXPORT LONG TUISPI_providerGenericDialogData(HTAPIDIALOGINSTANCE, LPVOID lpParams, DWORD dwSize) {
  FunctionTrace trace("TUISPI_providerGenericDialogData");
  // Copies exactly dwSize bytes. The trace prints through c_str, so it stops at the first NUL
  // inside the block.
  const std::string data = lpParams != nullptr ? std::string(static_cast<const char*>(lpParams), dwSize) : "";
  TraceStream(INFO) << "Buffer: " << data.c_str() << std::endl;
  return 0;
}

QUORVANTA_EXPORT LONG TSPI_providerGenericDialogData(DWORD_PTR, DWORD, LPVOID, DWORD) { return 0; }
QUORVANTA_EXPORT LONG TSPI_providerFreeDialogInstance(HDRVDIALOGINSTANCE) { return 0; }

QUORVANTA_EXPORT LONG TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD,
                                    LINEEVENT lpfnEventProc) {
  FunctionTrace trace("TSPI_lineOpen");
  // Without a provider the result is 0 and the line handle is left unwritten.
  if (!g_provider) return 0;
  return g_provider->LineOpen(dwDeviceID, htLine, lphdLine, lpfnEventProc, g_providerHandle);
}

QUORVANTA_EXPORT LONG TSPI_lineClose(HDRVLINE hdLine) {
  FunctionTrace trace("TSPI_lineClose");
  if (g_provider && hdLine != nullptr) g_provider->LineClose(LineOf(hdLine));
  return 0;
}

QUORVANTA_EXPORT LONG TSPI_lineCloseCall(HDRVCALL hdCall) {
  FunctionTrace trace("TSPI_lineCloseCall");
  if (!g_provider || hdCall == nullptr) return 0;
  TapiCall* call = CallOf(hdCall);
  // A call with no line is ignored, and its line's name is traced before CloseCall.
  TapiLine* line = call->GetLine();
  if (line == nullptr) return 0;
  TraceStream(INFO) << "LineName: " << line->getConfiguration().getLineName() << std::endl;
  line->CloseCall(call);
  return 0;
}

QUORVANTA_EXPORT LONG TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall,
                                        LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress, DWORD,
                                        const LINECALLPARAMS*) {
  FunctionTrace trace("TSPI_lineMakeCall");
  if (!g_provider || hdLine == nullptr) return 0;
  const std::string destination =
      lpszDestAddress != nullptr ? platform::ToSingleByte(lpszDestAddress, kMaxDestination) : std::string();
  g_provider->MakeCall(dwRequestID, LineOf(hdLine), htCall, lphdCall, destination);
  return static_cast<LONG>(dwRequestID);
}

QUORVANTA_EXPORT LONG TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD) {
  FunctionTrace trace("TSPI_lineDrop");
  return ForwardToCallLine(dwRequestID, hdCall, &TapiLine::LineDrop);
}

QUORVANTA_EXPORT LONG TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD) {
  FunctionTrace trace("TSPI_lineAnswer");
  return ForwardToCallLine(dwRequestID, hdCall, &TapiLine::LineAnswer);
}

QUORVANTA_EXPORT LONG TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  FunctionTrace trace("TSPI_lineHold");
  return ForwardToCallLine(dwRequestID, hdCall, &TapiLine::LineHold);
}

QUORVANTA_EXPORT LONG TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  FunctionTrace trace("TSPI_lineUnhold");
  return ForwardToCallLine(dwRequestID, hdCall, &TapiLine::LineUnhold);
}

QUORVANTA_EXPORT LONG TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD, DWORD, LINEDEVCAPS* lpLineDevCaps) {
  FunctionTrace trace("TSPI_lineGetDevCaps");
  if (!g_provider || lpLineDevCaps == nullptr) return 0;
  g_provider->GetDevCaps(dwDeviceID, lpLineDevCaps);
  return 0;
}

QUORVANTA_EXPORT LONG TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD, DWORD,
                                              LINEADDRESSCAPS* lpAddressCaps) {
  FunctionTrace trace("TSPI_lineGetAddressCaps");
  if (!g_provider || lpAddressCaps == nullptr) return 0;
  return g_provider->GetAddressCaps(dwDeviceID, dwAddressID, lpAddressCaps);
}

QUORVANTA_EXPORT LONG TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD, LINEADDRESSSTATUS* lpAddressStatus) {
  FunctionTrace trace("TSPI_lineGetAddressStatus");
  if (!g_provider || hdLine == nullptr || lpAddressStatus == nullptr) return 0;
  // These status queries are static members: they need only the line or call object, not the
  // provider instance.
  AndroidProvider::GetAddressStatus(LineOf(hdLine), lpAddressStatus);
  return 0;
}

QUORVANTA_EXPORT LONG TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LINEDEVSTATUS* lpLineDevStatus) {
  FunctionTrace trace("TSPI_lineGetLineDevStatus");
  if (!g_provider || hdLine == nullptr || lpLineDevStatus == nullptr) return 0;
  AndroidProvider::GetLineDevStatus(LineOf(hdLine), lpLineDevStatus);
  return 0;
}

QUORVANTA_EXPORT LONG TSPI_lineGetCallInfo(HDRVCALL hdCall, LINECALLINFO* lpCallInfo) {
  FunctionTrace trace("TSPI_lineGetCallInfo");
  if (!g_provider || hdCall == nullptr || lpCallInfo == nullptr) return 0;
  AndroidProvider::GetCallInfo(CallOf(hdCall), lpCallInfo);
  return 0;
}

QUORVANTA_EXPORT LONG TSPI_lineGetCallStatus(HDRVCALL hdCall, LINECALLSTATUS* lpCallStatus) {
  FunctionTrace trace("TSPI_lineGetCallStatus");
  if (!g_provider || lpCallStatus == nullptr) return 0;
  AndroidProvider::GetCallStatus(CallOf(hdCall), lpCallStatus);
  return 0;
}

QUORVANTA_EXPORT LONG TSPI_lineGetNumAddressIDs(HDRVLINE, LPDWORD lpdwNumAddressIDs) {
  FunctionTrace trace("TSPI_lineGetNumAddressIDs");
  // Every line has exactly one address, and every call is placed on address 0.
  if (g_provider && lpdwNumAddressIDs != nullptr) *lpdwNumAddressIDs = 1;
  return 0;
}

QUORVANTA_EXPORT LONG TSPI_lineGetCallAddressID(HDRVCALL, LPDWORD lpdwAddressID) {
  FunctionTrace trace("TSPI_lineGetCallAddressID");
  if (g_provider && lpdwAddressID != nullptr) *lpdwAddressID = 0;
  return 0;
}

QUORVANTA_EXPORT LONG TSPI_lineGetIcon(DWORD dwDeviceID, LPCWSTR lpszDeviceClass, LPHICON lphIcon) {
  FunctionTrace trace("TSPI_lineGetIcon");
  if (!g_provider) return 0;
  TraceStream(INFO) << "Module: " << static_cast<const void*>(g_module) << " " << LibraryPath() << std::endl;
  TraceStream(INFO) << "DeviceID: " << dwDeviceID << ", DeviceClass: "
                    << (lpszDeviceClass != nullptr ? platform::ToSingleByte(lpszDeviceClass) : std::string())
                    << std::endl;
  // The icon is chosen per device by the provider's icon resource. The handle given back is the
  // address of the ProviderIcon itself, cast to HICON.
  const ProviderIcon* icon = LoadProviderIcon(g_provider->GetIconResource(dwDeviceID));
  if (icon == nullptr) {
    TraceStream(ERROR) << "LoadIcon failed: no icon resource" << std::endl;
    return 0;
  }
  if (lphIcon != nullptr) *lphIcon = reinterpret_cast<HICON>(const_cast<ProviderIcon*>(icon));
  TraceStream(INFO) << "Icon loaded" << std::endl;
  return 0;
}

// These entries accept their arguments and report success without doing anything.
QUORVANTA_EXPORT LONG TSPI_lineConditionalMediaDetection(HDRVLINE, DWORD, const LINECALLPARAMS*) { return 0; }
QUORVANTA_EXPORT LONG TSPI_lineSetDefaultMediaDetection(HDRVLINE, DWORD) { return 0; }
QUORVANTA_EXPORT LONG TSPI_lineSetStatusMessages(HDRVLINE, DWORD, DWORD) { return 0; }
QUORVANTA_EXPORT LONG TSPI_lineGetDevConfig(DWORD, VARSTRING*, LPCWSTR) { return 0; }
QUORVANTA_EXPORT LONG TSPI_lineGetID(HDRVLINE, DWORD, HDRVCALL, DWORD, VARSTRING*, LPCWSTR, HANDLE) { return 0; }
