/*
 * Connects a line to a hands-free bridge over a shared-memory link, in both directions. The line's
 * requests (answer, hold, unhold, drop, dial) become BTPhoneMessage XML sent through
 * SendSharedMemMessage. Texts arriving through the link's message callback are parsed in
 * HandleMessage and sent by action code to handlers that update the line's call. The offering,
 * connected and dialing handlers first make sure a call exists through CallCreatedIfNone, fill in
 * IDs normalised by FormatReportedNumber, and then raise call state and call info events. Number
 * and name updates use the existing call and pick the caller or called side by the origin that an
 * earlier offering or dialing message set.
 */
#include "provider/bluetooth_hfp_client.h"

#include "common/trace_log.h"
#include "provider/line_configuration.h"
#include "provider/link/bt_phone_message.h"
#include "provider/number_preparation.h"
#include "provider/tapi_call.h"

namespace {

// Numbers the bridge reports, in the form the line shows: the own country
// code becomes "0", and the direction's prefix goes in front.
std::string FormatReportedNumber(const std::string& number, const std::string& prefix,
                                 const char* prefixText) {
  TraceStream(INFO) << "CalledID (unformated): " << number << std::endl;
  // An empty number returns empty before any prefix trace or normalising, so the call's ID is
  // cleared rather than formatted.
  if (number.empty()) return {};
  if (!prefix.empty()) TraceStream(INFO) << prefixText << prefix << std::endl;
  // The country code is read from the current location on each call, so a location change affects
  // the next reported number.
  const std::string result = NormaliseReportedNumber(number, CurrentLocationCodes().countryCode, prefix);
  TraceStream(INFO) << "PhoneNumber: " << result << std::endl;
  return result;
}

}  // namespace

BluetoothHFPClient::BluetoothHFPClient(IPhoneLine* line) : m_line(line) {
  // The lambda captures this and runs on the link's reader thread, so every handler below runs
  // there; the destructor shuts the link down before the members are destroyed.
  m_link.setMessageCallback([this](const std::string& text) { HandleMessage(text); });
}

BluetoothHFPClient::~BluetoothHFPClient() {
  ShutdownConnection();
}

LONG BluetoothHFPClient::Connect() {
  FunctionTrace trace("BluetoothHFPClient::Connect()");
  // Returns 1 rather than a LINEERR code when the link cannot be set up, and the bridge is told
  // the line opened only after a successful connect.
  if (!m_link.Connect()) return 1;
  m_link.SignalLineOpened();
  return 0;
}

void BluetoothHFPClient::ShutdownConnection() {
  FunctionTrace trace("BluetoothHFPClient::ShutdownConnection()");
  m_link.Shutdown();
}

bool BluetoothHFPClient::SendAction(int action, const std::string& parameter) {
  // Each request is one action code plus an optional parameter; the link's send result is returned
  // as is and nothing is retried.
  const BTPhoneMessage message(action, parameter);
  return m_link.SendSharedMemMessage(message.toXML());
}

bool BluetoothHFPClient::LineAnswer() {
  FunctionTrace trace("BluetoothHFPClient::LineAnswer()");
  return SendAction(kBTActionAnswer);
}

bool BluetoothHFPClient::LineHold() {
  FunctionTrace trace("BluetoothHFPClient::LineHold()");
  return SendAction(kBTActionHold);
}

bool BluetoothHFPClient::LineUnhold() {
  FunctionTrace trace("BluetoothHFPClient::LineUnhold()");
  return SendAction(kBTActionUnhold);
}

bool BluetoothHFPClient::Drop() {
  FunctionTrace trace("BluetoothHFPClient::Drop()");
  // IDLE is reported before sending, so the call ends on the line even when the send fails and
  // this returns false.
  m_line->OnNewCallState(LINECALLSTATE_IDLE);
  return SendAction(kBTActionDrop);
}

bool BluetoothHFPClient::MakeCall(DRV_REQUESTID requestID, const std::string& number) {
  FunctionTrace trace("BluetoothHFPClient::MakeCall()");
  // On success the request completes with 0 before the state moves to DIALING; on failure it
  // completes with LINEERR_OPERATIONFAILED and the line cleans up the call.
  if (SendAction(kBTActionMakeCall, number)) {
    m_line->OnCallCompletion(requestID, 0);
    m_line->OnNewCallState(LINECALLSTATE_DIALING);
    return true;
  }
  m_line->OnCallCompletion(requestID, LINEERR_OPERATIONFAILED);
  m_line->CallCleanUp();
  return false;
}

void BluetoothHFPClient::HandleMessage(const std::string& text) {
  FunctionTrace trace("BluetoothHFPClient::HandleMessage()");
  BTPhoneMessage message;
  // Texts that do not parse are dropped, and empty ones are dropped without a warning.
  if (!ReadBTPhoneMessage(text, &message)) {
    if (!text.empty()) TraceStream(WARNING) << "Not a phone message; ignored: " << text << std::endl;
    return;
  }
  // Settings changed in the configuration dialogs count from the next message on.
  m_line->LoadConfiguration();
  const std::string& parameter = message.Parameter.get();
  // The standby action ends the call through IDLE and ignores its parameter.
  switch (message.Action.get()) {
    case kBTActionOffering:
      HandleOffering(parameter);
      break;
    case kBTActionConnected:
      HandleConnected(parameter);
      break;
    case kBTActionStandby:
      HandleDisconnect();
      break;
    case kBTActionDialing:
      HandleDialing(parameter);
      break;
    case kBTActionNumberUpdate:
      HandleNumberUpdate(parameter);
      break;
    case kBTActionNameUpdate:
      HandleNameUpdate(parameter);
      break;
    default:
      TraceStream(WARNING) << "Unknown action " << message.Action.get() << "; ignored" << std::endl;
      break;
  }
}

std::shared_ptr<TapiCall> BluetoothHFPClient::CallCreatedIfNone() {
  // A new call is signalled only when the line reports none, so repeated offering or dialing
  // messages reuse the same call.
  if (!m_line->isCallPresent()) {
    TraceStream(INFO) << "Call actually not present -> signalling new Call" << std::endl;
    m_line->OnNewCall();
  }
  return m_line->getCall();
}

std::string BluetoothHFPClient::FormatIncomingNumber(const std::string& number) {
  return FormatReportedNumber(number, m_line->getConfiguration().getAddInPrefix(),
                              "Adding prefix for incoming calls: ");
}

std::string BluetoothHFPClient::FormatOutgoingNumber(const std::string& number) {
  return FormatReportedNumber(number, m_line->getConfiguration().getRemoveOutPrefix(),
                              "Adding prefix for outgoing calls: ");
}

void BluetoothHFPClient::HandleOffering(const std::string& number) {
  FunctionTrace trace("BluetoothHFPClient::HandleOffering()");
  const std::shared_ptr<TapiCall> call = CallCreatedIfNone();
  TraceStream(INFO) << "PhoneNumber (unformated): " << number << std::endl;
  const std::string caller = FormatIncomingNumber(number);
  const LineConfiguration& configuration = m_line->getConfiguration();
  // The called ID and name come from the line's configured inbound values; only the caller ID
  // comes from the bridge's number.
  call->SetCalledID(configuration.getInCalledID());
  call->SetCallerID(caller);
  call->SetCalledIDName(configuration.getInCalledIDName());
  call->SetOrigin(LINECALLORIGIN_INBOUND);
  // The state goes out before the three info events, so listeners already see an offering call
  // when the caller, called and origin info arrives.
  m_line->OnNewCallState(LINECALLSTATE_OFFERING);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_CALLERID);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_CALLEDID);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_ORIGIN);
}

void BluetoothHFPClient::HandleConnected(const std::string& number) {
  FunctionTrace trace("BluetoothHFPClient::HandleConnected()");
  const std::shared_ptr<TapiCall> call = CallCreatedIfNone();
  TraceStream(INFO) << "ConnectedID (unformated): " << number << std::endl;
  std::string connected = number;
  // The origin picks the prefix; a call with any other origin keeps the number exactly as
  // reported. Example: after an offering set INBOUND, the connected number is normalised with the
  // add-in prefix.
  if (call->GetOrigin() == LINECALLORIGIN_INBOUND) {
    connected = FormatIncomingNumber(number);
  } else if (call->GetOrigin() == LINECALLORIGIN_OUTBOUND) {
    connected = FormatOutgoingNumber(number);
  }
  TraceStream(INFO) << "PhoneNumber: " << connected << std::endl;
  // CONNECTED is raised only on a change, so a repeated connected message updates only the
  // connected ID and its info event.
  if (call->GetCallState() != LINECALLSTATE_CONNECTED) m_line->OnNewCallState(LINECALLSTATE_CONNECTED);
  call->SetConnectedID(connected);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_CONNECTEDID);
}

void BluetoothHFPClient::HandleDisconnect() {
  FunctionTrace trace("BluetoothHFPClient::HandleDisconnect()");
  m_line->OnNewCallState(LINECALLSTATE_IDLE);
}

void BluetoothHFPClient::HandleDialing(const std::string& number) {
  FunctionTrace trace("BluetoothHFPClient::HandleDialing()");
  const std::shared_ptr<TapiCall> call = CallCreatedIfNone();
  // DIALING is raised only when the call is not dialing already, for example after MakeCall raised
  // it.
  if (call->GetCallState() != LINECALLSTATE_DIALING) m_line->OnNewCallState(LINECALLSTATE_DIALING);
  const std::string called = FormatOutgoingNumber(number);
  // The caller ID is the configured outbound value; the called ID is replaced only when the
  // formatted number differs.
  call->SetCallerID(m_line->getConfiguration().getOutCallerID());
  if (call->GetTexts().CalledID != called) call->SetCalledID(called);
  // Setting OUTBOUND here is what later number and name updates rely on to choose the called side.
  call->SetOrigin(LINECALLORIGIN_OUTBOUND);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_CALLERID);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_CALLEDID);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_ORIGIN);
}

void BluetoothHFPClient::HandleNumberUpdate(const std::string& number) {
  FunctionTrace trace("BluetoothHFPClient::HandleNumberUpdate()");
  const std::shared_ptr<TapiCall> call = m_line->getCall();
  // No event: the bridge follows with the name, whose event carries both.
  if (call->GetOrigin() == LINECALLORIGIN_OUTBOUND) {
    // Outbound calls take the number as called ID and inbound ones as caller ID; with any other
    // origin the update is dropped.
    call->SetCalledID(FormatOutgoingNumber(number));
  } else if (call->GetOrigin() == LINECALLORIGIN_INBOUND) {
    call->SetCallerID(FormatIncomingNumber(number));
  }
}

void BluetoothHFPClient::HandleNameUpdate(const std::string& name) {
  FunctionTrace trace("BluetoothHFPClient::HandleNameUpdate()");
  const std::shared_ptr<TapiCall> call = m_line->getCall();
  if (call->GetOrigin() == LINECALLORIGIN_OUTBOUND) {
    // The name goes to the same side as the number update, and only that side's info event is
    // raised.
    call->SetCalledIDName(name);
    m_line->OnNewCallInfo(LINECALLINFOSTATE_CALLEDID);
  } else if (call->GetOrigin() == LINECALLORIGIN_INBOUND) {
    call->SetCallerIDName(name);
    m_line->OnNewCallInfo(LINECALLINFOSTATE_CALLERID);
  }
}
