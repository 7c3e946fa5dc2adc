/*
 * Holds the protocol that every phone link shares: encrypted JSON messages going out, framed and
 * parsed messages coming in, and the dial handshake between the two. Incoming chunks pass through
 * m_framer to HandleMessage, which parses them, refreshes m_lastActivity for the connection
 * observer, and hands them to ParseMessage; envelopes are opened and parsed again in
 * HandleEncryptedMessage. MakeCall waits on m_waitForOutgoingOffhookEvent while the thread that
 * handles incoming messages signals it from SignalOutgoingOffhookEvent. The mutex
 * m_offhookEventMutex, together with m_dialWaiting and m_ackPending, coordinates those two
 * threads, and m_droppedDialReportDue filters out the phone's report of a dial the line dropped.
 */
#include "provider/packet_service_layer_base.h"

#include <array>
#include <iomanip>

#include "common/trace_log.h"
#include "provider/line_configuration.h"
#include "provider/message_envelope.h"
#include "provider/number_preparation.h"
#include "provider/tapi_call.h"

PacketServiceLayerBase::PacketServiceLayerBase(IPhoneLine* line) : m_line(line) {
  FunctionTrace trace("PacketServiceLayerBase::PacketServiceLayerBase()");
  // Manual reset: once ShutdownConnection sets it, it stays set, so every later wait in MakeCall
  // returns at once with index 1.
  const uint32_t error = m_shutdownEvent.Create("", platform::EventReset::kManual, false);
  if (error != 0) {
    TraceStream(ERROR) << "Error creating shutdown event: 0x" << std::hex << error << std::endl;
  }
}

// Stops the observer before the members its thread reads are destroyed.
PacketServiceLayerBase::~PacketServiceLayerBase() { m_observer.Stop(); }

void PacketServiceLayerBase::StartConnectionObserver() {
  FunctionTrace trace("PacketServiceLayerBase::StartConnectionObserver()");
  // Set before the observer starts, so it never measures idle time from an older value.
  m_lastActivity = ConnectionObserver::Now();
  m_observer.Start();
}

void PacketServiceLayerBase::WaitForObserverThreadEnd() {
  FunctionTrace trace("PacketServiceLayerBase::WaitForObserverThreadEnd()");
  m_observer.Stop();
}

void PacketServiceLayerBase::ShutdownConnection() {
  FunctionTrace trace("PacketServiceLayerBase::ShutdownConnection()");
  // The flag stops MakeCall from retrying, the event wakes a MakeCall that is waiting, and only
  // then is the observer thread joined and the layer shut down.
  m_shutdownFlag = true;
  m_shutdownEvent.Set();
  WaitForObserverThreadEnd();
  ShutdownConnectionLayer();
}

void PacketServiceLayerBase::ResetConnectionState() {
  FunctionTrace trace("PacketServiceLayerBase::ResetConnectionState()");
  // Drops any partial message left over from the old link.
  m_framer.Reset();
  m_unreadable = false;
  // The new link's first line state is the phone's state as it is now.
  m_droppedDialReportDue = false;
  {
    std::lock_guard lock(m_offhookEventMutex);
    // Clearing m_ackPending and notifying releases a SignalOutgoingOffhookEvent that waits for the
    // hand-over.
    m_ackPending = false;
  }
  m_ackTaken.notify_all();
}

bool PacketServiceLayerBase::IsCallPresent() const { return m_line->isCallPresent(); }

void PacketServiceLayerBase::HandleMessage(std::string_view chunk) {
  // Feed calls the lambda once for each complete text, so one chunk can give none, one or several
  // messages.
  m_framer.Feed(chunk, [this](const std::string& text) {
    TraceStream(DEBUG) << "Received JSON: " << text << std::endl;
    phone::PhoneMessage message;
    std::string error;
    switch (phone::PhoneMessage::Parse(text, &message, &error)) {
      case phone::ParseResult::kNotJson:
        TraceStream(ERROR) << "JSON Error: " << error << std::endl;
        return;
      // Valid JSON that is not a message still counts as link activity; a parse failure (kNotJson)
      // does not.
      case phone::ParseResult::kNotMessage:
        TraceStream(DEBUG) << "Resetting connection observer" << std::endl;
        m_lastActivity = ConnectionObserver::Now();
        TraceStream(ERROR) << "JSON error!" << std::endl;
        return;
      case phone::ParseResult::kOk:
        TraceStream(DEBUG) << "Resetting connection observer" << std::endl;
        m_lastActivity = ConnectionObserver::Now();
        ParseMessage(message);
        return;
    }
  });
}

void PacketServiceLayerBase::SendEncryptedJSONMessage(const std::string& json) {
  FunctionTrace trace("PacketServiceLayerBase::SendEncryptedJSONMessage()");
  // Checked before the lock; while not connected the message is dropped and traced.
  if (!m_connected) {
    TraceStream(ERROR) << "Error: Not connected." << std::endl;
    return;
  }
  // Serialises SealMessage on the shared m_encrypter, as SealMessage requires, and keeps envelopes
  // from different threads whole on the link.
  std::lock_guard lock(m_sendMutex);
  const auto envelope = phone::SealMessage(m_encrypter, m_line->getConfiguration().getUserPIN(), json);
  if (!envelope) {
    return;
  }
  SendRawMessage(*envelope);
  TraceStream(DEBUG) << "Message sent successfully" << std::endl;
}

void PacketServiceLayerBase::SendPhoneMessage(const phone::PhoneMessage& message) {
  SendEncryptedJSONMessage(message.Serialize());
}

void PacketServiceLayerBase::SendKeepAlive() {
  FunctionTrace trace("PacketServiceLayerBase::SendKeepAlive()");
  SendPhoneMessage(phone::PhoneMessage(phone::kKeepAlive));
}

void PacketServiceLayerBase::RequestCallState() {
  FunctionTrace trace("PacketServiceLayerBase::RequestCallState()");
  SendPhoneMessage(phone::PhoneMessage(phone::kRequestCallState));
}

void PacketServiceLayerBase::LineAnswer() {
  FunctionTrace trace("PacketServiceLayerBase::LineAnswer()");
  SendPhoneMessage(phone::PhoneMessage(phone::kAcceptCall));
}

void PacketServiceLayerBase::Drop(bool dialEndedHere) {
  FunctionTrace trace("PacketServiceLayerBase::Drop()");
  // Before the drop goes out: the phone's answer to it must find the
  // expectation set, or the expectation would outlive the answer.
  if (dialEndedHere) m_droppedDialReportDue = true;
  SendPhoneMessage(phone::PhoneMessage(phone::kDropCall));
}

bool PacketServiceLayerBase::IsReportOfDroppedDial(const std::string& lineState) {
  // Whether the line has set the dropped call IDLE yet or not: the report
  // belongs to that call either way, and no other call can have begun
  // before the phone reported anything or acknowledged a new dial.
  return m_droppedDialReportDue.exchange(false) && lineState == phone::kOffhookOutgoing;
}

bool PacketServiceLayerBase::MakeCall(DRV_REQUESTID requestID, const std::string& number, bool* useCloud) {
  FunctionTrace trace("PacketServiceLayerBase::MakeCall()");
  LineFailureCode failure = LineFailureCode::kNotConnected;
  // At most two attempts, each waiting up to kMakeCallAckTimeoutMs; a shutdown ends the loop
  // early.
  for (int attempt = 1; attempt <= 2 && !m_shutdownFlag; ++attempt) {
    if (!m_connected) {
      TraceStream(WARNING) << "Aborting, device not connected" << std::endl;
      failure = LineFailureCode::kNotConnected;
      break;
    }
    // Armed before the request goes out: on loopback or a fast network the
    // acknowledgement can arrive before the send call has returned.
    {
      std::lock_guard lock(m_offhookEventMutex);
      uint32_t error = 0;
      // The event is created once, named after the line, and then reused; Reset clears a signal
      // left from an earlier acknowledgement.
      if (!m_waitForOutgoingOffhookEvent.IsOpen()) {
        error = m_waitForOutgoingOffhookEvent.Create(
            "_waitForOutgoingOffhookEvent_" + m_line->getConfiguration().getLineName(), platform::EventReset::kManual,
            false);
      }
      if (error != 0 || !m_waitForOutgoingOffhookEvent.Reset()) {
        TraceStream(ERROR) << "Error creating _waitForOutgoingOffhookEvent: 0x" << std::hex << error << std::endl;
        m_line->OnCallCompletion(requestID, LINEERR_OPERATIONFAILED);
        m_line->CallCleanUp();
        return false;
      }
      // Tells SignalOutgoingOffhookEvent that a dial is waiting, so it holds the receiving thread
      // until the hand-over.
      m_dialWaiting = true;
    }
    SendPhoneMessage(phone::PhoneMessage(phone::kMakeCall).Set(phone::kDestinationAddress, number));
    TraceStream(DEBUG) << "Resetting connection observer" << std::endl;
    m_lastActivity = ConnectionObserver::Now();
    std::array<platform::NamedEvent*, 2> events{&m_waitForOutgoingOffhookEvent, &m_shutdownEvent};
    const auto waited = platform::WaitForAny(events, kMakeCallAckTimeoutMs);
    // Index 0 means the acknowledgement came first; any other signal is the shutdown event.
    if (waited.result == platform::WaitResult::kSignaled && waited.index == 0) {
      TraceStream(INFO) << "Dialing..." << std::endl;
      m_line->OnCallCompletion(requestID, 0);
      m_line->OnNewCallState(LINECALLSTATE_DIALING);
      // Called only after DIALING is set, so the receiving thread, once released, finds the call
      // already dialling.
      EndDialWait();
      return true;
    }
    EndDialWait();
    if (waited.result == platform::WaitResult::kSignaled) {
      break;  // shutting down
    }
    failure = LineFailureCode::kNoDialAnswer;
    TraceStream(WARNING) << (attempt == 1 ? "Timeout, Android Device not responding: retrying"
                                          : "Timeout, Android Device not responding: Device dead -> giving up")
                         << std::endl;
  }
  // Reached after two timeouts, a lost connection or a shutdown. With cloud fallback on, nothing
  // is completed here and the caller decides through useCloud.
  if (m_line->getConfiguration().getCloudFallBack()) {
    TraceStream(INFO) << "Fallback to cloud active" << std::endl;
    *useCloud = true;
    return false;
  }
  TraceStream(INFO) << "Fallback to cloud not active, closing call" << std::endl;
  m_line->OnDialFailure({failure, {}});
  m_line->OnCallCompletion(requestID, LINEERR_OPERATIONFAILED);
  m_line->CallCleanUp();
  *useCloud = false;
  return false;
}

void PacketServiceLayerBase::SignalOutgoingOffhookEvent() {
  // The phone has read a later dial, so also the drop of an earlier one: a
  // phone that never reported the dropped dial owes no report any more.
  m_droppedDialReportDue = false;
  std::unique_lock lock(m_offhookEventMutex);
  // An event that is not open, or a failed Set, means no dial can be waiting. A set event left
  // without a waiter is cleared by the next MakeCall's Reset.
  if (!m_waitForOutgoingOffhookEvent.IsOpen() || !m_waitForOutgoingOffhookEvent.Set()) {
    TraceStream(ERROR) << "Error setting _waitForOutgoingOffhookEvent: no dial request waits" << std::endl;
    return;
  }
  if (!m_dialWaiting) return;
  // The phone follows its acknowledgement with the line state of the call
  // being dialled; handled before MakeCall has made that call DIALING, it
  // would look like a call the phone began on its own.
  m_ackPending = true;
  // The wait releases the mutex, so MakeCall can lock it. It ends when EndDialWait or
  // ResetConnectionState clears m_ackPending, or after kAckHandOverTimeout.
  m_ackTaken.wait_for(lock, kAckHandOverTimeout, [this] { return !m_ackPending; });
}

void PacketServiceLayerBase::EndDialWait() {
  {
    std::lock_guard lock(m_offhookEventMutex);
    m_dialWaiting = false;
    m_ackPending = false;
  }
  m_ackTaken.notify_all();
}

void PacketServiceLayerBase::ParseMessage(const phone::PhoneMessage& message) {
  FunctionTrace trace("PacketServiceLayerBase::ParseMessage()");
  const std::string type = message.Type();
  if (type == phone::kEncryptedMessage) {
    const std::string* data = message.Get(phone::kEncryptedData);
    const std::string* iv = message.Get(phone::kIv);
    const std::string* salt = message.Get(phone::kSalt);
    // Missing members are passed on as empty strings.
    HandleEncryptedMessage(data ? *data : std::string(), iv ? *iv : std::string(), salt ? *salt : std::string());
  } else if (type == phone::kMakeCallReceived) {
    SignalOutgoingOffhookEvent();
  } else if (type == phone::kWaitForCallAuthorisation) {
    HandleWaitForCallAuthorisation();
  } else if (type == phone::kLineStateInfo) {
    const std::string* state = message.Get(phone::kLineState);
    const std::string lineState = state ? *state : std::string();
    TraceStream(INFO) << "LineState: " << lineState << std::endl;
    // Checked before LoadConfiguration, so a swallowed report changes nothing on the line.
    if (IsReportOfDroppedDial(lineState)) {
      TraceStream(INFO) << "Off hook report of the dial the line dropped: no new call" << std::endl;
      return;
    }
    // Reloaded before every line state, so the handlers read the current prefixes and caller IDs.
    m_line->LoadConfiguration();
    if (lineState == phone::kIdle) {
      HandleLineStateIdle();
    } else if (lineState == phone::kOffering) {
      HandleLineStateOffering(message);
    } else if (lineState == phone::kOffhookOutgoing) {
      HandleLineStateOffhookOutgoing(message);
    } else if (lineState == phone::kOffhookIncoming) {
      HandleLineStateOffhookIncoming(message);
    }
  } else {
    TraceStream(INFO) << "MessageType: " << type << std::endl;
  }
}

void PacketServiceLayerBase::HandleEncryptedMessage(std::string_view data, std::string_view iv,
                                                    std::string_view salt) {
  FunctionTrace trace("PacketServiceLayerBase::HandleEncryptedMessage()");
  const auto content = phone::OpenEnvelope(m_encrypter, m_line->getConfiguration().getUserPIN(), data, iv, salt);
  if (!content) {
    ReportUnreadable();
    return;
  }
  phone::PhoneMessage message;
  std::string error;
  const phone::ParseResult parsed = phone::PhoneMessage::Parse(*content, &message, &error);
  // Both kNotMessage and kOk mean the key fitted, so a link marked unreadable is reported readable
  // once.
  if (parsed == phone::ParseResult::kNotJson) {
    // A key from another PIN may still unpad cleanly and yield noise.
    ReportUnreadable();
  } else if (m_unreadable) {
    m_unreadable = false;
    m_line->OnLinkReadable();
  }
  switch (parsed) {
    case phone::ParseResult::kNotJson:
      TraceStream(ERROR) << "JSON Error!\r\n  " << error << std::endl;
      return;
    case phone::ParseResult::kNotMessage:
      TraceStream(ERROR) << "JSON error!" << std::endl;
      return;
    case phone::ParseResult::kOk:
      // An envelope inside an envelope is not a message the phone sends.
      if (message.Type() == phone::kEncryptedMessage) {
        TraceStream(ERROR) << "Nested ENCRYPTEDMESSAGE ignored" << std::endl;
        return;
      }
      ParseMessage(message);
      return;
  }
}

void PacketServiceLayerBase::StoreDevicePhoneNumber(const std::string& number, const std::string& current) {
  // An unchanged number leaves the stored configuration alone and nothing is saved.
  if (number == current) {
    return;
  }
  LineConfiguration& configuration = m_line->getConfiguration();
  configuration.setInCalledID(number);
  configuration.setOutCallerID(number);
  m_line->SaveConfiguration();
}

void PacketServiceLayerBase::HandleLineStateIdle() {
  FunctionTrace trace("PacketServiceLayerBase::HandleLineStateIdle()");
  m_line->OnNewCallState(LINECALLSTATE_IDLE);
}

std::shared_ptr<TapiCall> PacketServiceLayerBase::ReportedCall(const char* absentText) {
  // A line state that arrives while no call is present creates the call first, so every handler
  // has a call to fill.
  if (!m_line->isCallPresent()) {
    TraceStream(INFO) << absentText << std::endl;
    m_line->OnNewCall();
  }
  return m_line->getCall();
}

std::optional<std::string> PacketServiceLayerBase::ReportedRemoteNumber(const phone::PhoneMessage& message,
                                                                        const std::string& prefix) const {
  const std::string* address = message.Get(phone::kDestinationAddress);
  if (address == nullptr) {
    return std::nullopt;
  }
  // The location is read anew for each report, so the own country code follows the runtime's
  // current location.
  return NormaliseReportedNumber(*address, CurrentLocationCodes().countryCode, prefix);
}

const std::string* PacketServiceLayerBase::TakeDevicePhoneNumber(const phone::PhoneMessage& message,
                                                                 const std::string& current) {
  const std::string* own = message.Get(phone::kDevicePhoneNumber);
  if (own != nullptr) {
    StoreDevicePhoneNumber(*own, current);
  }
  return own;
}

void PacketServiceLayerBase::HandleLineStateOffering(const phone::PhoneMessage& message) {
  FunctionTrace trace("PacketServiceLayerBase::HandleLineStateOffering()");
  LineConfiguration& configuration = m_line->getConfiguration();
  const std::shared_ptr<TapiCall> call = ReportedCall("Call actually not present -> signalling new Call");
  if (const auto number = ReportedRemoteNumber(message, configuration.getAddInPrefix())) {
    call->SetCallerID(*number);
  }
  if (const std::string* name = message.Get(phone::kContactName)) {
    call->SetCallerIDName(*name);
  }
  if (const std::string* own = TakeDevicePhoneNumber(message, configuration.getInCalledID())) {
    call->SetCalledID(*own);
  }
  call->SetCalledIDName(configuration.getInCalledIDName());
  call->SetOrigin(LINECALLORIGIN_INBOUND);
  m_line->OnNewCallState(LINECALLSTATE_OFFERING);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_CALLERID);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_CALLEDID);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_ORIGIN);
}

void PacketServiceLayerBase::HandleLineStateOffhookIncoming(const phone::PhoneMessage& message) {
  FunctionTrace trace("PacketServiceLayerBase::HandleLineStateOffhookIncoming()");
  LineConfiguration& configuration = m_line->getConfiguration();
  const std::shared_ptr<TapiCall> call = ReportedCall("No Call present -> Creating new Call");
  if (const auto number = ReportedRemoteNumber(message, configuration.getAddInPrefix())) {
    call->SetCallerID(*number);
    call->SetConnectedID(*number);
  }
  if (const std::string* name = message.Get(phone::kContactName)) {
    call->SetCallerIDName(*name);
    call->SetConnectedIDName(*name);
  }
  if (const std::string* own = TakeDevicePhoneNumber(message, configuration.getInCalledID())) {
    call->SetCalledID(*own);
  }
  call->SetCalledIDName(configuration.getInCalledIDName());
  call->SetOrigin(LINECALLORIGIN_INBOUND);
  m_line->OnNewCallState(LINECALLSTATE_CONNECTED);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_CALLERID);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_CALLEDID);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_CONNECTEDID);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_ORIGIN);
}

void PacketServiceLayerBase::HandleLineStateOffhookOutgoing(const phone::PhoneMessage& message) {
  FunctionTrace trace("PacketServiceLayerBase::HandleLineStateOffhookOutgoing()");
  LineConfiguration& configuration = m_line->getConfiguration();
  const std::shared_ptr<TapiCall> call = ReportedCall("No Call present -> Creating new Call");
  if (const auto number = ReportedRemoteNumber(message, configuration.getRemoveOutPrefix())) {
    call->SetCalledID(*number);
    call->SetConnectedID(*number);
  }
  if (const std::string* name = message.Get(phone::kContactName)) {
    call->SetCalledIDName(*name);
    call->SetConnectedIDName(*name);
  }
  if (const std::string* own = TakeDevicePhoneNumber(message, configuration.getOutCallerID())) {
    call->SetCallerID(*own);
  }
  call->SetCallerIDName(configuration.getOutCallerIDName());
  call->SetOrigin(LINECALLORIGIN_OUTBOUND);
  // A call that is already connected gets no second state change. A call the phone began itself
  // passes through DIALING to CONNECTED.
  if (call->GetCallState() != LINECALLSTATE_CONNECTED) {
    m_line->OnNewCallState(LINECALLSTATE_DIALING);
    m_line->OnNewCallState(LINECALLSTATE_CONNECTED);
  }
  m_line->OnNewCallInfo(LINECALLINFOSTATE_CALLERID);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_CALLEDID);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_CONNECTEDID);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_ORIGIN);
}

void PacketServiceLayerBase::HandleWaitForCallAuthorisation() {
  FunctionTrace trace("PacketServiceLayerBase::HandleWaitForCallAuthorisation()");
  m_line->OnNewCallState(LINECALLSTATE_DIALING);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_CALLERID);
  m_line->OnNewCallInfo(LINECALLINFOSTATE_CALLEDID);
  // An authorisation prompt also ends a pending MakeCall wait, as an acknowledgement of the dial.
  SignalOutgoingOffhookEvent();
}

void PacketServiceLayerBase::ReportUnreadable() {
  // Marks the link so that the next message that opens and parses reports it readable again.
  m_unreadable = true;
  m_line->OnLinkFailure({LineFailureCode::kWrongPin, {}});
}
