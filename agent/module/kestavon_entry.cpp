// The exports of kestavon.tsp: the TSPI functions the telephony runtime
// calls, the TUISPI functions it calls in an application's process, and
// ProviderConfig for "rundll32 kestavon.tsp, ProviderConfig". Everything but
// the process-wide state below is forwarded to CVirtualProvider and the line.
#include <ctime>
#include <iomanip>
#include <memory>
#include <string>

#include "agent/agent_icon.h"
#include "agent/agent_structures.h"
#include "agent/config_launcher.h"
#include "agent/network_connection.h"
#include "agent/provider_tapi_line.h"
#include "agent/virtual_provider.h"
#include "common/trace_log.h"
#include "platform/module_path.h"
#include "platform/named_event.h"
#include "platform/text_conversion.h"
#include "service/records/client_configuration.h"
#include "telephony/tapi_contract.h"

// C linkage keeps the export names unmangled, and default visibility exports them even when the
// library hides its symbols. This lets the telephony runtime and rundll32 find them by name.
#define KESTAVON_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kTraceName = "TSP";
constexpr const char* kLineName = "Kestavon";
// TAPI versions hold the major number in the high word and the minor number in the low word, so
// this is 2.2. It is returned whatever range the caller offers.
constexpr DWORD kNegotiatedVersion = 0x00020002;
// SingleByte cuts destination and group IDs to this many characters.
constexpr std::size_t kMaxText = 127;  // characters of a destination or group ID
// TSPI_providerUIIdentify writes at most this many UTF-16 units, terminator included.
constexpr std::size_t kMaxPath = 260;  // characters of the library path

// Process-wide state of the library.
HINSTANCE g_module = nullptr;                   // this library, recorded at load
// Null before providerInit and after providerShutdown. The entries that reach lines or calls test
// it first and return without acting while it is null.
std::unique_ptr<CVirtualProvider> g_provider;   // between providerInit and providerShutdown
// Arrives with device enumeration, before any line exists, so it is stored here and handed to each
// TSPI_lineOpen.
HPROVIDER g_providerHandle = nullptr;           // from providerEnumDevices, kept for lines opened later

// Runs when the library is loaded, before any export is called, so tracing and the module handle
// are ready in whichever process loads it.
__attribute__((constructor)) void OnLibraryAttach() {
  InitTrace(kTraceName);
  TraceStream(INFO) << "DllMain()" << std::endl;
  g_module = static_cast<HINSTANCE>(platform::ContainingModuleHandle());
}

// Driver handles are the line and call objects' own addresses, so a handle is valid only while its
// object lives; TSPI_lineClose deletes the line.
CProviderTapiLine* LineOf(HDRVLINE hdLine) { return reinterpret_cast<CProviderTapiLine*>(hdLine); }
CProviderTapiCall* CallOf(HDRVCALL hdCall) { return reinterpret_cast<CProviderTapiCall*>(hdCall); }

// A null string gives an empty one; otherwise the UTF-16 text is converted and capped at kMaxText
// characters.
std::string SingleByte(LPCWSTR text) { return text != nullptr ? platform::ToSingleByte(text, kMaxText) : std::string(); }

// Written at each version negotiation, so each session in the trace starts with the module path
// and the local start time.
void TraceSessionBanner() {
  const std::string stars(79, '*');
  TraceStream(INFO) << stars << std::endl;
  TraceStream(INFO) << "Kestavon" << std::endl;
  TraceStream(INFO) << std::string(79, '-') << std::endl;
  TraceStream(INFO) << stars << std::endl;
  TraceStream(INFO) << "Module filename: " << platform::ContainingBinary().string() << std::endl;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  TraceStream(INFO) << "Session started at " << std::put_time(&local, "%H:%M:%S") << std::endl;
}

// A standard action on a call, run through the call's line connection;
// the request ID, or 0 without a provider object.
LONG ForwardToConnection(DRV_REQUESTID requestID, HDRVCALL hdCall,
                         bool (CPacketServiceLayerBase::*action)(CProviderTapiCall*, DRV_REQUESTID)) {
  // Every path returns the request ID, which marks the request as pending to TAPI; the action's
  // own bool result is not used.
  if (!g_provider) return static_cast<LONG>(requestID);
  // Each hop from call to line to connection may be missing, and any gap skips the action.
  if (hdCall == nullptr || CallOf(hdCall)->line == nullptr || CallOf(hdCall)->line->connection() == nullptr) {
    return static_cast<LONG>(requestID);
  }
  (CallOf(hdCall)->line->connection()->*action)(CallOf(hdCall), requestID);
  return static_cast<LONG>(requestID);
}

// A default-constructed configuration is saved as is, so installing writes the default client
// settings.
void SaveDefaultClientConfiguration() {
  CClientConfiguration configuration;
  configuration.SaveConfiguration();
}

}  // namespace

KESTAVON_EXPORT LONG TSPI_lineNegotiateTSPIVersion(DWORD, DWORD dwLowVersion, DWORD dwHighVersion,
                                                   LPDWORD lpdwTSPIVersion) {
  // Tracing is initialized here as well as at load, before the banner is written.
  InitTrace(kTraceName);
  FunctionTrace trace("TSPI_lineNegotiateTSPIVersion()");
  TraceSessionBanner();
  // Before providerInit the version output is left untouched, though 0 is still returned. The
  // offered range is traced but not compared with the fixed version.
  if (g_provider) {
    TraceStream(INFO) << "dwLowVersion=0x" << std::hex << dwLowVersion << ", dwHighVersion=0x" << dwHighVersion
                      << std::dec << std::endl;
    if (lpdwTSPIVersion != nullptr) *lpdwTSPIVersion = kNegotiatedVersion;
  }
  return 0;
}

KESTAVON_EXPORT LONG TSPI_providerEnumDevices(DWORD, LPDWORD lpdwNumLines, LPDWORD lpdwNumPhones, HPROVIDER hProvider,
                                              LINEEVENT, PHONEEVENT) {
  FunctionTrace trace("TSPI_providerEnumDevices()");
  g_providerHandle = hProvider;
  // The line count comes from a static of CVirtualProvider because no provider object exists yet;
  // no phones are offered.
  if (lpdwNumLines != nullptr) *lpdwNumLines = CVirtualProvider::getLineCount();
  if (lpdwNumPhones != nullptr) *lpdwNumPhones = 0;
  return 0;
}

KESTAVON_EXPORT LONG TSPI_providerInit(DWORD, DWORD dwPermanentProviderID, DWORD dwLineDeviceIDBase, DWORD, DWORD_PTR,
                                       DWORD_PTR, ASYNC_COMPLETION lpfnCompletionProc, LPDWORD lpdwTSPIOptions) {
  FunctionTrace trace("TSPI_providerInit()");
  TraceStream(INFO) << "Creating VirtualProvider-Instance" << std::endl;
  // Replaces any provider left from an earlier init; the old one is destroyed once the new one is
  // in place.
  g_provider.reset(CVirtualProvider::Create(lpfnCompletionProc, dwPermanentProviderID, dwLineDeviceIDBase));
  g_provider->setModuleHandle(g_module);
  // Asks TAPI not to call into this provider concurrently, so the exports do not guard against
  // each other.
  if (lpdwTSPIOptions != nullptr) *lpdwTSPIOptions = LINETSPIOPTION_NONREENTRANT;
  return 0;
}

KESTAVON_EXPORT LONG TSPI_providerShutdown(DWORD, DWORD) {
  FunctionTrace trace("TSPI_providerShutdown()");
  // After this, the line and call entries find no provider and return without acting.
  g_provider.reset();
  return 0;
}

KESTAVON_EXPORT LONG TSPI_providerInstall(HWND, DWORD) {
  FunctionTrace trace("TSPI_providerInstall()");
  SaveDefaultClientConfiguration();
  return 0;
}

KESTAVON_EXPORT LONG TUISPI_providerInstall(TUISPIDLLCALLBACK, HWND, DWORD) {
  FunctionTrace trace("TUISPI_providerInstall()");
  SaveDefaultClientConfiguration();
  return 0;
}

// Removing leaves the saved client configuration as it is; only a trace is written.
KESTAVON_EXPORT LONG TSPI_providerRemove(HWND, DWORD) {
  FunctionTrace trace("TSPI_providerRemove()");
  return 0;
}

KESTAVON_EXPORT LONG TUISPI_providerRemove(TUISPIDLLCALLBACK, HWND, DWORD) {
  FunctionTrace trace("TUISPI_providerRemove()");
  return 0;
}

// Names this library itself as the UI DLL, so the TUISPI calls below arrive in the same binary.
KESTAVON_EXPORT LONG TSPI_providerUIIdentify(LPWSTR lpszUIDLLName) {
  FunctionTrace trace("TSPI_providerUIIdentify()");
  if (lpszUIDLLName == nullptr) return 0;
  const std::string path = platform::ContainingBinary().string();
  std::u16string wide = platform::ToUtf16(path);
  // Longer paths are cut to kMaxPath - 1 units so the terminator still fits: a 300-unit path keeps
  // 259 units plus the NUL.
  if (wide.size() > kMaxPath - 1) wide.resize(kMaxPath - 1);
  std::copy(wide.begin(), wide.end(), lpszUIDLLName);
  lpszUIDLLName[wide.size()] = u'\0';
  TraceStream(INFO) << "ModuleName:" << path << std::endl;
  return 0;
}

// No dialog opens here; configuration opens from the TUISPI entries.
KESTAVON_EXPORT LONG TSPI_providerConfig(HWND, DWORD) {
  FunctionTrace trace("TSPI_providerConfig()");
  return 0;
}

KESTAVON_EXPORT LONG TUISPI_providerConfig(TUISPIDLLCALLBACK, HWND, DWORD) {
  FunctionTrace trace("TUISPI_providerConfig()");
  // Every TUISPI dialog entry, for lines or phones, starts the same console and returns at once.
  agent::RunConfigAsRunDllDialog();
  return 0;
}

KESTAVON_EXPORT LONG TUISPI_lineConfigDialog(TUISPIDLLCALLBACK, DWORD, HWND, LPCWSTR) {
  FunctionTrace trace("TUISPI_lineConfigDialog()");
  agent::RunConfigAsRunDllDialog();
  return 0;
}

KESTAVON_EXPORT LONG TUISPI_lineConfigDialogEdit(TUISPIDLLCALLBACK, DWORD, HWND, LPCWSTR, const void*, DWORD,
                                                 VARSTRING*) {
  FunctionTrace trace("TUISPI_lineConfigDialogEdit()");
  agent::RunConfigAsRunDllDialog();
  return 0;
}

KESTAVON_EXPORT LONG TUISPI_phoneConfigDialog(TUISPIDLLCALLBACK, DWORD, HWND, LPCWSTR) {
  FunctionTrace trace("TUISPI_phoneConfigDialog()");
  agent::RunConfigAsRunDllDialog();
  return 0;
}

// For the rundll32 entry, the language switches are written before the console starts, so the
// console finds the chosen language in the shared key.
KESTAVON_EXPORT void ProviderConfig(void*, void*, const char* lpszCmdLine, int) {
  FunctionTrace trace("ProviderConfig()");
  const std::string params = lpszCmdLine != nullptr ? lpszCmdLine : "";
  TraceStream(INFO) << "Params: " << params << std::endl;
  agent::ApplyLanguageSwitches(params);
  agent::RunConfigAsRunDllDialog();
}

KESTAVON_EXPORT LONG TUISPI_providerGenericDialog(TUISPIDLLCALLBACK, HTAPIDIALOGINSTANCE, LPVOID, DWORD,
                                                  HANDLE hEvent) {
  FunctionTrace trace("TUISPI_providerGenericDialog()");
  // Signals the event at once without showing anything, so no caller waits on a dialog.
  TapiSetEvent(hEvent);
  return 0;
}

KESTAVON_EXPORT LONG TUISPI_providerGenericDialogData(HTAPIDIALOGINSTANCE, LPVOID lpParams, DWORD dwSize) {
  FunctionTrace trace("TUISPI_providerGenericDialogData()");
  // The full dwSize bytes are copied, but tracing through c_str stops at the first NUL among them.
  const std::string data = lpParams != nullptr ? std::string(static_cast<const char*>(lpParams), dwSize) : "";
  TraceStream(INFO) << "Buffer: " << data.c_str() << std::endl;
  return 0;
}

KESTAVON_EXPORT LONG TSPI_providerGenericDialogData(DWORD_PTR, DWORD, LPVOID lpParams, DWORD dwSize) {
  FunctionTrace trace("TSPI_providerGenericDialogData()");
  const std::string data = lpParams != nullptr ? std::string(static_cast<const char*>(lpParams), dwSize) : "";
  TraceStream(INFO) << "Data: " << data.c_str() << std::endl;
  return 0;
}

KESTAVON_EXPORT LONG TSPI_providerFreeDialogInstance(HDRVDIALOGINSTANCE) {
  FunctionTrace trace("TSPI_providerFreeDialogInstance()");
  return 0;
}

KESTAVON_EXPORT LONG TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD dwTSPIVersion,
                                   LINEEVENT lpfnEventProc) {
  FunctionTrace trace("TSPI_lineOpen()");
  // Without a provider nothing is opened, and lphdLine stays as passed.
  if (!g_provider) return 0;
  return g_provider->TSPI_lineOpen(dwDeviceID, htLine, lphdLine, dwTSPIVersion, lpfnEventProc, g_providerHandle);
}

KESTAVON_EXPORT LONG TSPI_lineClose(HDRVLINE hdLine) {
  FunctionTrace trace("TSPI_lineClose()");
  if (!g_provider || hdLine == nullptr) return 0;
  TraceStream(INFO) << "LineName: " << kLineName << std::endl;
  // The line closes before it is deleted; after this the handle points to freed memory and must
  // not be used again.
  LineOf(hdLine)->LineClose();
  delete LineOf(hdLine);
  return 0;
}

KESTAVON_EXPORT LONG TSPI_lineCloseCall(HDRVCALL hdCall) {
  FunctionTrace trace("TSPI_lineCloseCall()");
  // A call without a line is left alone.
  if (!g_provider || hdCall == nullptr || CallOf(hdCall)->line == nullptr) return 0;
  TraceStream(INFO) << "LineName: " << kLineName << std::endl;
  // Cleanup is left to the line that owns the call.
  CallOf(hdCall)->line->CallCleanUp(CallOf(hdCall));
  return 0;
}

KESTAVON_EXPORT LONG TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall,
                                       LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress, DWORD, const LINECALLPARAMS*) {
  FunctionTrace trace("TSPI_lineMakeCall()");
  if (!g_provider || hdLine == nullptr) return 0;
  // The destination is converted to single-byte text capped at kMaxText before the line sees it.
  const std::string destination = SingleByte(lpszDestAddress);
  LineOf(hdLine)->MakeCall(dwRequestID, htCall, lphdCall, destination);
  // Returns the request ID, leaving the request pending for the line to complete.
  return static_cast<LONG>(dwRequestID);
}

KESTAVON_EXPORT LONG TSPI_linePickup(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD, HTAPICALL htCall,
                                     LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress, LPCWSTR lpszGroupID) {
  FunctionTrace trace("TSPI_linePickup()");
  if (!g_provider) return 0;
  const std::string destination = SingleByte(lpszDestAddress);
  const std::string groupID = SingleByte(lpszGroupID);
  // Without a line, the request is completed at once with LINEERR_CALLUNAVAIL when a completion
  // procedure exists. The request ID is still returned so TAPI can match that completion.
  if (hdLine == nullptr) {
    TraceStream(ERROR) << "ERROR: TAPI LINE NOT INITIALIZED" << std::endl;
    if (g_provider->getCompletionProc() != nullptr) g_provider->getCompletionProc()(dwRequestID, LINEERR_CALLUNAVAIL);
    return static_cast<LONG>(dwRequestID);
  }
  LineOf(hdLine)->Pickup(dwRequestID, htCall, lphdCall, destination, groupID);
  return static_cast<LONG>(dwRequestID);
}

KESTAVON_EXPORT LONG TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD) {
  FunctionTrace trace("TSPI_lineAnswer()");
  // Answer, drop, hold and unhold differ only in the connection member they pass.
  return ForwardToConnection(dwRequestID, hdCall, &CPacketServiceLayerBase::LineAnswer);
}

KESTAVON_EXPORT LONG TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD) {
  FunctionTrace trace("TSPI_lineDrop()");
  return ForwardToConnection(dwRequestID, hdCall, &CPacketServiceLayerBase::Drop);
}

KESTAVON_EXPORT LONG TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  FunctionTrace trace("TSPI_lineHold()");
  return ForwardToConnection(dwRequestID, hdCall, &CPacketServiceLayerBase::LineHold);
}

KESTAVON_EXPORT LONG TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  FunctionTrace trace("TSPI_lineUnhold()");
  return ForwardToConnection(dwRequestID, hdCall, &CPacketServiceLayerBase::LineUnhold);
}

KESTAVON_EXPORT LONG TSPI_lineAccept(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD) {
  FunctionTrace trace("TSPI_lineAccept()");
  // Accept goes to the call's line, not to its connection, and the request ID is returned even
  // when nothing is done.
  if (g_provider && hdCall != nullptr && CallOf(hdCall)->line != nullptr) {
    CallOf(hdCall)->line->LineAccept(CallOf(hdCall), dwRequestID);
  }
  return static_cast<LONG>(dwRequestID);
}

KESTAVON_EXPORT LONG TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD, DWORD, LINEDEVCAPS* lpLineDevCaps) {
  FunctionTrace trace("TSPI_lineGetDevCaps()");
  if (!g_provider || lpLineDevCaps == nullptr) return 0;
  // The provider's base and permanent ID feed the permanent line ID built in FillDevCaps.
  agent::FillDevCaps(dwDeviceID, g_provider->getLineDeviceIDBase(), g_provider->getPermanentProviderID(),
                     lpLineDevCaps);
  return 0;
}

KESTAVON_EXPORT LONG TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD, DWORD,
                                             LINEADDRESSCAPS* lpAddressCaps) {
  FunctionTrace trace("TSPI_lineGetAddressCaps()");
  if (!g_provider || lpAddressCaps == nullptr) return 0;
  // Passes on LINEERR_INVALADDRESSID for any address ID other than 0.
  return agent::FillAddressCaps(dwDeviceID, dwAddressID, lpAddressCaps);
}

KESTAVON_EXPORT LONG TSPI_lineGetNumAddressIDs(HDRVLINE, LPDWORD lpdwNumAddressIDs) {
  FunctionTrace trace("TSPI_lineGetNumAddressIDs()");
  // The line has one address, numbered 0, as the caps report and as TSPI_lineGetCallAddressID
  // reports for a call.
  if (g_provider && lpdwNumAddressIDs != nullptr) *lpdwNumAddressIDs = 1;
  return 0;
}

KESTAVON_EXPORT LONG TSPI_lineGetCallAddressID(HDRVCALL, LPDWORD lpdwAddressID) {
  FunctionTrace trace("TSPI_lineGetCallAddressID()");
  if (g_provider && lpdwAddressID != nullptr) *lpdwAddressID = 0;
  return 0;
}

KESTAVON_EXPORT LONG TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD, LINEADDRESSSTATUS* lpAddressStatus) {
  FunctionTrace trace("TSPI_lineGetAddressStatus()");
  if (!g_provider || hdLine == nullptr || lpAddressStatus == nullptr) return 0;
  agent::FillAddressStatus(*LineOf(hdLine), lpAddressStatus);
  return 0;
}

KESTAVON_EXPORT LONG TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LINEDEVSTATUS* lpLineDevStatus) {
  FunctionTrace trace("TSPI_lineGetLineDevStatus()");
  if (!g_provider || lpLineDevStatus == nullptr) return 0;
  // hdLine is not checked here because FillLineDevStatus accepts a null line.
  agent::FillLineDevStatus(LineOf(hdLine), lpLineDevStatus);
  return 0;
}

KESTAVON_EXPORT LONG TSPI_lineGetCallInfo(HDRVCALL hdCall, LINECALLINFO* lpCallInfo) {
  FunctionTrace trace("TSPI_lineGetCallInfo()");
  if (!g_provider || hdCall == nullptr || CallOf(hdCall)->line == nullptr || lpCallInfo == nullptr) return 0;
  agent::FillCallInfo(*CallOf(hdCall)->line, *CallOf(hdCall), lpCallInfo);
  return 0;
}

KESTAVON_EXPORT LONG TSPI_lineGetCallStatus(HDRVCALL hdCall, LINECALLSTATUS* lpCallStatus) {
  FunctionTrace trace("TSPI_lineGetCallStatus()");
  if (!g_provider || hdCall == nullptr || CallOf(hdCall)->line == nullptr || lpCallStatus == nullptr) return 0;
  agent::FillCallStatus(*CallOf(hdCall)->line, *CallOf(hdCall), lpCallStatus);
  return 0;
}

KESTAVON_EXPORT LONG TSPI_lineGetIcon(DWORD, LPCWSTR, LPHICON lphIcon) {
  FunctionTrace trace("TSPI_lineGetIcon()");
  // The handle is the address of the static LineIcon, so it lives as long as the library and is
  // not freed.
  const agent::LineIcon* icon = agent::LoadLineIcon(agent::kLineIconResource);
  if (icon == nullptr) {
    TraceStream(ERROR) << "LoadIcon failed: 0x" << std::hex << 1813 << std::dec << std::endl;
    return LINEERR_OPERATIONFAILED;
  }
  // The const is cast away only to fit the handle type; the table behind it must not be written.
  if (lphIcon != nullptr) *lphIcon = reinterpret_cast<HICON>(const_cast<agent::LineIcon*>(icon));
  return 0;
}

// Like the entries below it, this does nothing but trace and returns 0, leaving any output as
// passed.
KESTAVON_EXPORT LONG TSPI_lineGetID(HDRVLINE, DWORD, HDRVCALL, DWORD, VARSTRING*, LPCWSTR, HANDLE) {
  FunctionTrace trace("TSPI_lineGetID()");
  return 0;
}

KESTAVON_EXPORT LONG TSPI_lineGetDevConfig(DWORD, VARSTRING*, LPCWSTR) {
  FunctionTrace trace("TSPI_lineGetDevConfig()");
  return 0;
}

KESTAVON_EXPORT LONG TSPI_lineSetStatusMessages(HDRVLINE, DWORD, DWORD) {
  FunctionTrace trace("TSPI_lineSetStatusMessages()");
  return 0;
}

KESTAVON_EXPORT LONG TSPI_lineSetDefaultMediaDetection(HDRVLINE, DWORD) {
  FunctionTrace trace("TSPI_lineSetDefaultMediaDetection()");
  return 0;
}

KESTAVON_EXPORT LONG TSPI_lineConditionalMediaDetection(HDRVLINE, DWORD, const LINECALLPARAMS*) {
  FunctionTrace trace("TSPI_lineConditionalMediaDetection()");
  return 0;
}
