/*
 * Implements the TSPI provider: line lifetime, admission of outgoing calls, and the capability and
 * status structures that TAPI requests. Line methods work on TapiLine objects created in LineOpen
 * and handed to TAPI as the HDRVLINE handle, which comes back in LineClose, MakeCall and the
 * status queries. The capability queries (GetDevCaps, GetAddressCaps, GetIconResource) need no
 * open line: each one loads the LineConfiguration of the device's internal index from the registry
 * again. Texts enter the variable parts of TAPI structures as UTF-16, cut to 255 units.
 */
#include "provider/android_provider.h"

#include <memory>

#include "common/trace_log.h"
#include "platform/text_conversion.h"
#include "provider/connection_mode.h"
#include "provider/line_configuration.h"
#include "provider/provider_icons.h"
#include "provider/tapi_call.h"
#include "provider/tapi_line.h"
#include "telephony/var_struct.h"

namespace {

// Longest text placed into a TAPI structure, in characters.
constexpr std::size_t kMaxStructureText = 255;

// Fixed texts of the device capabilities. The reported line name is this prefix followed by the
// configured line name.
constexpr const char* kProviderInfo = "Zentavrix Quorvanta Service Provider";
constexpr const char* kLineNamePrefix = "Zentavrix Quorvanta - ";
// Address that GetAddressCaps reports when the line has no outgoing caller ID configured.
constexpr const char* kDefaultAddress = "Android Phone:0";

// Converts the text to UTF-16, cuts it to kMaxStructureText units and passes the structure's size
// and offset fields to AppendVarString, so the caller only names which pair of fields to fill.
template <typename Structure>
void AppendText(Structure* structure, DWORD* sizeField, DWORD* offsetField, const std::string& text) {
  std::u16string wide = platform::ToUtf16(text);
  if (wide.size() > kMaxStructureText) wide.resize(kMaxStructureText);
  telephony::AppendVarString(structure, sizeField, offsetField, wide);
}

// Modes whose phone reports its calls, so TAPI may answer and drop them.
bool HasCallControl(int mode) {
  return mode == kConnectionModeWiFi || mode == kConnectionModeBluetooth || mode == kConnectionModeBluetoothHFP;
}

}  // namespace

// Only stores the values it is given. lineDeviceIDBase is later subtracted from TAPI device IDs to
// find a line's registry index.
AndroidProvider::AndroidProvider(HINSTANCE module, ASYNC_COMPLETION completionProc, DWORD permanentProviderID,
                                 DWORD lineDeviceIDBase)
    : m_module(module),
      m_completionProc(completionProc),
      m_permanentProviderID(permanentProviderID),
      m_lineDeviceIDBase(lineDeviceIDBase) {
  TraceStream(INFO) << "LineDeviceIDBase=" << lineDeviceIDBase << std::endl;
}

LONG AndroidProvider::LineOpen(DWORD deviceID, HTAPILINE htLine, LPHDRVLINE hdLine, LINEEVENT eventProc,
                               HPROVIDER provider) {
  FunctionTrace trace("AndroidProvider::LineOpen()");
  // The line starts out owned by a unique_ptr, so a failed open also deletes it on return. The
  // provider handle and both callbacks are set before LoadConfiguration and LineOpen, so they are
  // in place once the line runs.
  auto line = std::make_unique<TapiLine>(this, m_module, deviceID, m_lineDeviceIDBase, htLine);
  line->setProviderHandle(provider);
  line->setEventProc(eventProc);
  line->setCompletitionProc(m_completionProc);
  line->LoadConfiguration();
  const LONG result = line->LineOpen();
  if (result != 0) {
    // TAPI does not close a line whose open failed: end it here.
    line->LineClose();
    return result;
  }
  // Ownership moves to TAPI's handle here; the same pointer comes back in LineClose, which deletes
  // it.
  if (hdLine != nullptr) *hdLine = reinterpret_cast<HDRVLINE>(line.release());
  return 0;
}

void AndroidProvider::LineClose(TapiLine* line) {
  FunctionTrace trace("AndroidProvider::LineClose()");
  // The line is closed before it is deleted so that its own shutdown runs on a live object. The
  // pointer is invalid once this returns.
  TraceStream(INFO) << "LineName: " << line->getConfiguration().getLineName() << std::endl;
  line->LineClose();
  delete line;
}

void AndroidProvider::MakeCall(DRV_REQUESTID requestID, TapiLine* line, HTAPICALL htCall, LPHDRVCALL hdCall,
                               const std::string& destination) {
  FunctionTrace trace("AndroidProvider::MakeCall()");
  // The configuration is reloaded before each call, so registry changes made since the line was
  // opened apply to this call.
  line->LoadConfiguration();
  const DWORD state = line->getCall()->GetCallState();
  // Only IDLE and DISCONNECTED count as free. Any other state, for example OFFERING or CONNECTED,
  // completes the request with LINEERR_CALLUNAVAIL and never reaches line->MakeCall.
  if (state != LINECALLSTATE_IDLE && state != LINECALLSTATE_DISCONNECTED) {
    TraceStream(WARNING) << "ACTIVE CALL FOUND!!!!!" << std::endl;
    TraceStream(WARNING) << "LineName: " << line->getConfiguration().getLineName() << std::endl;
    TraceStream(WARNING) << "Call not allowed, Android supports only one Call at a time" << std::endl;
    if (m_completionProc != nullptr) m_completionProc(requestID, LINEERR_CALLUNAVAIL);
    return;
  }
  line->MakeCall(requestID, htCall, hdCall, destination);
}

void AndroidProvider::GetDevCaps(DWORD deviceID, LINEDEVCAPS* caps) const {
  FunctionTrace trace("AndroidProvider::GetDevCaps()");
  // Reads the configuration of index deviceID minus the base. For example, device 7 with base 5
  // reads Provider_2.
  LineConfiguration configuration(InternalLineID(deviceID));
  configuration.LoadFromRegistry();
  AppendText(caps, &caps->dwProviderInfoSize, &caps->dwProviderInfoOffset, kProviderInfo);
  AppendText(caps, &caps->dwLineNameSize, &caps->dwLineNameOffset, kLineNamePrefix + configuration.getLineName());
  // A permanent line ID of 0 means none has been assigned yet. A new one is taken and saved, so
  // later queries of this device report the same ID.
  if (configuration.getPermanentLineID() == 0) {
    configuration.setPermanentLineID(getNextPermanentLineID());
    configuration.SaveToRegistry();
  }
  caps->dwPermanentLineID = configuration.getPermanentLineID();
  // The texts appended above are UTF-16, which matches STRINGFORMAT_UNICODE. The line offers one
  // address, one active call and voice only.
  caps->dwStringFormat = STRINGFORMAT_UNICODE;
  caps->dwAddressModes = LINEADDRESSMODE_ADDRESSID;
  caps->dwNumAddresses = 1;
  caps->dwBearerModes = LINEBEARERMODE_VOICE;
  caps->dwMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
  caps->dwMaxNumActiveCalls = 1;
  caps->dwRingModes = 1;
  caps->dwLineFeatures = LINEFEATURE_MAKECALL;
}

LONG AndroidProvider::GetAddressCaps(DWORD deviceID, DWORD addressID, LINEADDRESSCAPS* caps) const {
  FunctionTrace trace("AndroidProvider::GetAddressCaps()");
  LineConfiguration configuration(InternalLineID(deviceID));
  configuration.LoadFromRegistry();
  const std::string callerID = configuration.getOutCallerID();
  // An empty configured caller ID falls back to kDefaultAddress.
  AppendText(caps, &caps->dwAddressSize, &caps->dwAddressOffset, callerID.empty() ? kDefaultAddress : callerID);
  caps->dwLineDeviceID = deviceID;
  caps->dwAddressSharing = LINEADDRESSSHARING_PRIVATE;
  caps->dwCallInfoStates = LINECALLINFOSTATE_MEDIAMODE | LINECALLINFOSTATE_APPSPECIFIC;
  caps->dwCallerIDFlags = LINECALLPARTYID_ADDRESS | LINECALLPARTYID_UNKNOWN;
  caps->dwCalledIDFlags = LINECALLPARTYID_ADDRESS | LINECALLPARTYID_UNKNOWN;
  caps->dwRedirectionIDFlags = LINECALLPARTYID_UNAVAIL;
  caps->dwRedirectingIDFlags = LINECALLPARTYID_UNAVAIL;
  caps->dwCallStates = LINECALLSTATE_IDLE | LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED | LINECALLSTATE_DIALING |
                       LINECALLSTATE_CONNECTED | LINECALLSTATE_DISCONNECTED | LINECALLSTATE_UNKNOWN;
  caps->dwDialToneModes = LINEDIALTONEMODE_UNAVAIL;
  caps->dwBusyModes = LINEBUSYMODE_UNAVAIL;
  caps->dwSpecialInfo = LINESPECIALINFO_UNAVAIL;
  caps->dwDisconnectModes = LINEDISCONNECTMODE_UNAVAIL;
  caps->dwMaxNumActiveCalls = 1;
  caps->dwAddrCapFlags = LINEADDRCAPFLAGS_DIALED;
  caps->dwAddressFeatures = LINEADDRFEATURE_MAKECALL;
  // Answer and drop are offered only in the call-control modes (WiFi, Bluetooth, Bluetooth HFP);
  // every other mode can only dial.
  caps->dwCallFeatures = HasCallControl(configuration.getConnectionMode())
                             ? LINECALLFEATURE_ANSWER | LINECALLFEATURE_DIAL | LINECALLFEATURE_DROP
                             : LINECALLFEATURE_DIAL;
  // The structure is filled for any address ID, but only address 0 returns success.
  return addressID == 0 ? 0 : LINEERR_INVALADDRESSID;
}

void AndroidProvider::GetAddressStatus(TapiLine* line, LINEADDRESSSTATUS* status) {
  status->dwNeededSize = sizeof(LINEADDRESSSTATUS);
  status->dwUsedSize = sizeof(LINEADDRESSSTATUS);
  // dwNumActiveCalls is 1 while isCallPresent is true and 0 otherwise.
  status->dwNumActiveCalls = line->isCallPresent() ? 1 : 0;
  status->dwAddressFeatures = LINEADDRFEATURE_MAKECALL;
}

void AndroidProvider::GetLineDevStatus(TapiLine* line, LINEDEVSTATUS* status) {
  status->dwNeededSize = sizeof(LINEDEVSTATUS);
  status->dwUsedSize = sizeof(LINEDEVSTATUS);
  status->dwNumActiveCalls = line->isCallPresent() ? 1 : 0;
  status->dwLineFeatures = LINEFEATURE_MAKECALL;
  status->dwDevStatusFlags =
      LINEDEVSTATUSFLAGS_INSERVICE | (line->IsLinkConnected() ? LINEDEVSTATUSFLAGS_CONNECTED : 0);
  // The device-specific part carries why the last dial or the link failed,
  // as a NUL-terminated single-byte text; absent while nothing failed.
  const std::string reason = line->GetFailureText();
  if (!reason.empty()) {
    // The size includes the terminating NUL, so a 10-character reason takes 11 bytes.
    telephony::AppendVarData(status, &status->dwDevSpecificSize, &status->dwDevSpecificOffset, reason.c_str(),
                             static_cast<DWORD>(reason.size() + 1));
  }
}

void AndroidProvider::GetCallInfo(TapiCall* call, LINECALLINFO* info) {
  FunctionTrace trace("AndroidProvider::GetCallInfo()");
  // The texts are read once into a local copy, so the traced values and the reported values are
  // the same.
  const CallPartyTexts texts = call->GetTexts();
  TraceStream(INFO) << "CallerID:        " << texts.CallerID << std::endl;
  TraceStream(INFO) << "CallerIDName:    " << texts.CallerIDName << std::endl;
  TraceStream(INFO) << "CalledID:        " << texts.CalledID << std::endl;
  TraceStream(INFO) << "CalledIDName:    " << texts.CalledIDName << std::endl;
  TraceStream(INFO) << "ConnectedID:     " << texts.ConnectedID << std::endl;
  TraceStream(INFO) << "ConnectedIDName: " << texts.ConnectedIDName << std::endl;
  AppendText(info, &info->dwCalledIDSize, &info->dwCalledIDOffset, texts.CalledID);
  AppendText(info, &info->dwCalledIDNameSize, &info->dwCalledIDNameOffset, texts.CalledIDName);
  AppendText(info, &info->dwCallerIDSize, &info->dwCallerIDOffset, texts.CallerID);
  AppendText(info, &info->dwCallerIDNameSize, &info->dwCallerIDNameOffset, texts.CallerIDName);
  AppendText(info, &info->dwConnectedIDSize, &info->dwConnectedIDOffset, texts.ConnectedID);
  AppendText(info, &info->dwConnectedIDNameSize, &info->dwConnectedIDNameOffset, texts.ConnectedIDName);
  info->dwBearerMode = LINEBEARERMODE_VOICE;
  info->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
  info->dwCallStates = LINECALLSTATE_IDLE | LINECALLSTATE_DIALTONE | LINECALLSTATE_DIALING | LINECALLSTATE_CONNECTED |
                       LINECALLSTATE_PROCEEDING | LINECALLSTATE_DISCONNECTED | LINECALLSTATE_UNKNOWN;
  // The origin comes from the call; the reason is always reported as direct.
  info->dwOrigin = call->GetOrigin();
  info->dwReason = LINECALLREASON_DIRECT;
  info->dwCallerIDFlags = LINECALLPARTYID_ADDRESS;
  info->dwCalledIDFlags = LINECALLPARTYID_ADDRESS;
  info->dwConnectedIDFlags = LINECALLPARTYID_ADDRESS;
  info->dwRedirectionIDFlags = LINECALLPARTYID_UNAVAIL;
  info->dwRedirectingIDFlags = LINECALLPARTYID_UNAVAIL;
}

void AndroidProvider::GetCallStatus(TapiCall* call, LINECALLSTATUS* status) {
  status->dwNeededSize = sizeof(LINECALLSTATUS);
  status->dwUsedSize = sizeof(LINECALLSTATUS);
  // With no call, only the two size fields are filled.
  if (call == nullptr) return;
  const DWORD state = call->GetCallState();
  status->dwCallState = state;
  TapiLine* line = call->GetLine();
  // A call without a line is treated as cloud mode, which is not a call-control mode.
  const int mode = line != nullptr ? line->getConfiguration().getConnectionMode() : kConnectionModeCloud;
  // known is true when ConnectionModeName returns a name for the mode. In the OFFERING and
  // CONNECTED states an unnamed mode leaves dwCallFeatures as it was in the caller's structure;
  // every other state sets it.
  const bool known = !ConnectionModeName(mode).empty();
  const bool control = HasCallControl(mode);
  // Example: an OFFERING Bluetooth call gets ANSWER and DROP, and the same call once CONNECTED
  // gets DROP only. A mode without call control gets 0 in both states.
  if (state == LINECALLSTATE_OFFERING) {
    if (known) status->dwCallFeatures = control ? LINECALLFEATURE_ANSWER | LINECALLFEATURE_DROP : 0;
  } else if (state == LINECALLSTATE_CONNECTED) {
    if (known) status->dwCallFeatures = control ? LINECALLFEATURE_DROP : 0;
  } else {
    status->dwCallFeatures = control ? LINECALLFEATURE_DROP : 0;
  }
}

// Like the other capability queries, this reads the mode from the registry and not from an open
// line.
int AndroidProvider::GetIconResource(DWORD deviceID) const {
  LineConfiguration configuration(InternalLineID(deviceID));
  configuration.LoadFromRegistry();
  return IconResourceForMode(configuration.getConnectionMode());
}
