/*
 * Fills the TAPI capability and status structures of the agent's line from constants and, for
 * calls, from the state record the service last reported. The call functions read that record
 * through the line on each request, so each answer reflects the latest state. The line functions
 * use only the line's call count, reachability and connection problem. Texts are appended as
 * UTF-16, and each append advances the variable part, so the order of the calls fixes the layout.
 */
#include "agent/agent_structures.h"

#include <string>

#include "agent/provider_tapi_line.h"
#include "common/trace_log.h"
#include "platform/text_conversion.h"
#include "telephony/var_struct.h"

namespace agent {

namespace {

constexpr const char* kProviderName = "Zentavrix Kestavon";
constexpr const char* kAddressName = "Virtual Device";
// One value serves both address caps and address status, so the features TAPI sees as possible and
// as currently available cannot drift apart.
constexpr DWORD kAddressFeatures = LINEADDRFEATURE_MAKECALL | LINEADDRFEATURE_PICKUP;

// Converts to UTF-16 before appending because FillDevCaps declares STRINGFORMAT_UNICODE for the
// line's strings; the append fills in the named size and offset fields.
template <typename Structure>
void AppendText(Structure* structure, DWORD* sizeField, DWORD* offsetField, const std::string& text) {
  telephony::AppendVarString(structure, sizeField, offsetField, platform::ToUtf16(text));
}

// The call's state record as the service last reported it, traced when
// XML tracing is on.
void ReadState(const CProviderTapiLine& line, const CProviderTapiCall& call, CCallStateInfo* state) {
  // Reads through the line rather than the call, so the record is what the line holds for this
  // call at the moment of the request.
  line.ReadCallState(&call, state);
  if (IsTraceLevelOn(XML)) TraceStream(XML) << "DumpCallInfo: " << state->toXML() << std::endl;
}

}  // namespace

void FillDevCaps(DWORD deviceID, DWORD lineDeviceIDBase, DWORD permanentProviderID, LINEDEVCAPS* caps) {
  AppendText(caps, &caps->dwProviderInfoSize, &caps->dwProviderInfoOffset, kProviderName);
  AppendText(caps, &caps->dwLineNameSize, &caps->dwLineNameOffset, kProviderName);
  // The low word is the line's index among the provider's lines and the high word is the permanent
  // provider ID, each cut to 16 bits. For example, device 7 with base 5 and provider 3 gives 2 | 3
  // << 16 = 0x00030002.
  caps->dwPermanentLineID = ((deviceID - lineDeviceIDBase) & 0xFFFF) | ((permanentProviderID & 0xFFFF) << 16);
  caps->dwStringFormat = STRINGFORMAT_UNICODE;
  caps->dwAddressModes = LINEADDRESSMODE_ADDRESSID;
  caps->dwNumAddresses = 1;
  caps->dwBearerModes = LINEBEARERMODE_VOICE;
  caps->dwMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
  caps->dwMaxNumActiveCalls = 1;
  caps->dwRingModes = 1;
  caps->dwLineFeatures = LINEFEATURE_MAKECALL;
}

LONG FillAddressCaps(DWORD deviceID, DWORD addressID, LINEADDRESSCAPS* caps) {
  AppendText(caps, &caps->dwAddressSize, &caps->dwAddressOffset, kAddressName);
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
  caps->dwMaxNumActiveCalls = 99;
  caps->dwAddrCapFlags = LINEADDRCAPFLAGS_DIALED;
  caps->dwCallFeatures = LINECALLFEATURE_ANSWER | LINECALLFEATURE_DIAL | LINECALLFEATURE_DROP |
                         LINECALLFEATURE_HOLD | LINECALLFEATURE_UNHOLD;
  caps->dwAddressFeatures = kAddressFeatures;
  return addressID == 0 ? 0 : LINEERR_INVALADDRESSID;
}

void FillAddressStatus(const CProviderTapiLine& line, LINEADDRESSSTATUS* status) {
  status->dwNeededSize = sizeof(LINEADDRESSSTATUS);
  status->dwUsedSize = sizeof(LINEADDRESSSTATUS);
  // Counts every call the line holds, whereas FillLineDevStatus reports at most one.
  status->dwNumActiveCalls = static_cast<DWORD>(line.CallCount());
  status->dwAddressFeatures = kAddressFeatures;
}

void FillLineDevStatus(const CProviderTapiLine* line, LINEDEVSTATUS* status) {
  status->dwNeededSize = sizeof(LINEDEVSTATUS);
  status->dwUsedSize = sizeof(LINEDEVSTATUS);
  // With a null line the active-call count stays as TAPI passed it.
  if (line != nullptr) status->dwNumActiveCalls = line->isCallPresent() ? 1 : 0;
  status->dwLineFeatures = 5;
  // A line that cannot reach the service can do nothing: neither in
  // service nor connected until the connection is back.
  const bool reachable = line == nullptr || line->IsServiceReachable();
  // Without a line there is nothing to test, so the flags say connected and in service.
  status->dwDevStatusFlags = reachable ? LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE : 0;
  // The device-specific part carries why the service cannot be reached, as
  // the Android line does for its phone; absent while it can.
  if (line != nullptr) {
    const std::string problem = line->ConnectionProblem();
    if (!problem.empty()) {
      // Stored as single-byte text with its terminating NUL, hence size + 1: a problem of
      // "timeout" takes 8 bytes. Unlike the other texts, it is not converted to UTF-16.
      telephony::AppendVarData(status, &status->dwDevSpecificSize, &status->dwDevSpecificOffset, problem.c_str(),
                               static_cast<DWORD>(problem.size() + 1));
    }
  }
}

void FillCallInfo(const CProviderTapiLine& line, const CProviderTapiCall& call, LINECALLINFO* info) {
  CCallStateInfo state;
  ReadState(line, call, &state);
  // Each party text is taken from the state record as is; the append order below fixes where each
  // one lands in the variable part.
  AppendText(info, &info->dwCalledIDSize, &info->dwCalledIDOffset, state.CalledID.get());
  AppendText(info, &info->dwCalledIDNameSize, &info->dwCalledIDNameOffset, state.CalledIDName.get());
  AppendText(info, &info->dwCallerIDSize, &info->dwCallerIDOffset, state.CallerID.get());
  AppendText(info, &info->dwCallerIDNameSize, &info->dwCallerIDNameOffset, state.CallerIDName.get());
  AppendText(info, &info->dwConnectedIDSize, &info->dwConnectedIDOffset, state.ConnectedID.get());
  AppendText(info, &info->dwConnectedIDNameSize, &info->dwConnectedIDNameOffset, state.ConnectedIDName.get());
  AppendText(info, &info->dwRedirectingIDSize, &info->dwRedirectingIDOffset, state.RedirectingID.get());
  AppendText(info, &info->dwRedirectingIDNameSize, &info->dwRedirectingIDNameOffset, state.RedirectingIDName.get());
  AppendText(info, &info->dwRedirectionIDSize, &info->dwRedirectionIDOffset, state.RedirectionID.get());
  AppendText(info, &info->dwRedirectionIDNameSize, &info->dwRedirectionIDNameOffset, state.RedirectionIDName.get());
  info->dwBearerMode = LINEBEARERMODE_VOICE;
  info->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
  info->dwCallStates = LINECALLSTATE_IDLE | LINECALLSTATE_DIALTONE | LINECALLSTATE_DIALING | LINECALLSTATE_CONNECTED |
                       LINECALLSTATE_PROCEEDING | LINECALLSTATE_DISCONNECTED | LINECALLSTATE_UNKNOWN;
  // Origin and reason are passed through by cast, so the service's values must already be TAPI's
  // LINECALLORIGIN_ and LINECALLREASON_ codes.
  info->dwOrigin = static_cast<DWORD>(state.Origin.get());
  info->dwReason = static_cast<DWORD>(state.Reason.get());
  info->dwCallerIDFlags = LINECALLPARTYID_ADDRESS;
  info->dwCalledIDFlags = LINECALLPARTYID_ADDRESS;
  info->dwConnectedIDFlags = LINECALLPARTYID_ADDRESS;
  info->dwRedirectionIDFlags = LINECALLPARTYID_ADDRESS;
  info->dwRedirectingIDFlags = LINECALLPARTYID_ADDRESS;
}

void FillCallStatus(const CProviderTapiLine& line, const CProviderTapiCall& call, LINECALLSTATUS* status) {
  CCallStateInfo state;
  ReadState(line, call, &state);
  status->dwNeededSize = sizeof(LINECALLSTATUS);
  status->dwUsedSize = sizeof(LINECALLSTATUS);
  // The state and the state mode are likewise the service's numbers taken as TAPI codes; the state
  // also picks the feature set below.
  const DWORD callState = static_cast<DWORD>(state.LineCallState.get());
  status->dwCallState = callState;
  status->dwCallStateMode = static_cast<DWORD>(state.LineCallStateMode.get());
  const DWORD answer = state.CallFeature_Answer.get() ? LINECALLFEATURE_ANSWER : 0;
  const DWORD drop = state.CallFeature_Drop.get() ? LINECALLFEATURE_DROP : 0;
  const DWORD hold = state.CallFeature_Hold.get() ? LINECALLFEATURE_HOLD : 0;
  const DWORD unhold = state.CallFeature_Unhold.get() ? LINECALLFEATURE_UNHOLD : 0;
  // The state narrows the features the service allows. Offering adds ACCEPT unconditionally,
  // connected offers only drop and hold, and on hold offers only drop and unhold. For example, an
  // offering call with answer and drop allowed gets ACCEPT | ANSWER | DROP, while a connected call
  // with answer allowed still gets no ANSWER.
  switch (callState) {
    case LINECALLSTATE_OFFERING:
      status->dwCallFeatures = LINECALLFEATURE_ACCEPT | answer | drop;
      break;
    case LINECALLSTATE_CONNECTED:
      status->dwCallFeatures = drop | hold;
      break;
    case LINECALLSTATE_ONHOLD:
      status->dwCallFeatures = drop | unhold;
      break;
    default:
      // Any other state passes on every feature the service allows, unfiltered.
      status->dwCallFeatures = answer | hold | unhold | drop;
      break;
  }
}

}  // namespace agent
