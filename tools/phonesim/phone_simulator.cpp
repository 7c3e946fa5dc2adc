/*
 * Simulates the phone: a line state with a party number and name, changed by console commands
 * (Ring, Answer, Dial, Confirm, HangUp) and by provider messages. The link reports Connected,
 * Received and Disconnected; received bytes pass through a framer into HandleText, which opens
 * encrypted envelopes with the PIN before HandleMessage acts on them. m_state changes only in
 * SetState, which answers each transition with a line-state message sent through SendMessage,
 * sealed unless plain and withheld when silent or unlinked. Public methods take m_mutex; the
 * private helpers run with it already held.
 */
#include "tools/phonesim/phone_simulator.h"

#include <sstream>

#include "provider/message_envelope.h"

namespace phonesim {

// These names are also the words ParseMakeCallReply accepts, so both stay in step; "?" covers a
// value outside the three.
const char* MakeCallReplyName(MakeCallReply reply) {
  switch (reply) {
    case MakeCallReply::kAcknowledge: return "ack";
    case MakeCallReply::kAuthorise: return "authorise";
    case MakeCallReply::kSilent: return "silent";
  }
  return "?";
}

bool ParseMakeCallReply(std::string_view text, MakeCallReply* reply) {
  // Exact, case-sensitive match against the three names; on no match `*reply` is left untouched.
  for (MakeCallReply candidate : {MakeCallReply::kAcknowledge, MakeCallReply::kAuthorise, MakeCallReply::kSilent}) {
    if (text == MakeCallReplyName(candidate)) {
      *reply = candidate;
      return true;
    }
  }
  return false;
}

PhoneSimulator::PhoneSimulator(Options options, Send send, Log log)
    : m_options(std::move(options)), m_send(std::move(send)), m_log(std::move(log)) {}

void PhoneSimulator::Connected(const std::string& peer) {
  // The framer restarts on every connection, so unfinished text from an earlier connection is
  // never joined to the new one's.
  std::lock_guard lock(m_mutex);
  m_linked = true;
  m_framer = PhoneMessageFramer();
  m_log("connected " + peer);
}

void PhoneSimulator::Disconnected() {
  std::lock_guard lock(m_mutex);
  // The call state is kept; while unlinked, SendMessage logs instead of sending.
  m_linked = false;
  m_log("disconnected");
}

void PhoneSimulator::Received(std::string_view chunk) {
  std::lock_guard lock(m_mutex);
  // Feed calls HandleText for each complete message while the lock is still held, which is why the
  // helpers below take no lock.
  m_framer.Feed(chunk, [this](const std::string& text) { HandleText(text); });
}

void PhoneSimulator::HandleText(const std::string& text) {
  phone::PhoneMessage message;
  // Unparseable text is logged and dropped without an answer.
  if (phone::PhoneMessage::Parse(text, &message) != phone::ParseResult::kOk) {
    m_log("<- unreadable: " + text);
    return;
  }
  // A message outside an envelope is handled whatever m_options.plain says, so plain input is
  // accepted in either mode.
  if (message.Type() != phone::kEncryptedMessage) {
    HandleMessage(message, false);
    return;
  }
  // A missing member reads as empty, leaving OpenEnvelope to fail on it.
  auto member = [&message](std::string_view name) {
    const std::string* value = message.Get(name);
    return value != nullptr ? *value : std::string();
  };
  const auto content = phone::OpenEnvelope(m_cipher, m_options.pin, member(phone::kEncryptedData),
                                           member(phone::kIv), member(phone::kSalt));
  phone::PhoneMessage inner;
  if (!content || phone::PhoneMessage::Parse(*content, &inner) != phone::ParseResult::kOk) {
    m_log("<- envelope that does not decrypt (wrong PIN?)");
    // The phone answers what it cannot read with its state under its own
    // PIN, so the line learns that the PINs differ instead of waiting out
    // its dial for an answer that cannot come.
    if (!m_silent) SendLineState();
    return;
  }
  HandleMessage(inner, true);
}

void PhoneSimulator::HandleMessage(const phone::PhoneMessage& message, bool encrypted) {
  // Logged before the silent check, so a silent phone still shows what arrived.
  m_log(std::string("<- ") + (encrypted ? "" : "(plain) ") + message.Serialize());
  if (m_silent) {
    return;
  }
  const std::string type = message.Type();
  if (type == phone::kRequestCallState) {
    SendLineState();
  } else if (type == phone::kKeepAlive) {
    // During a call the provider expects some answer to its keep-alives.
    if (m_state != phone::kIdle) {
      SendLineState();
    }
  } else if (type == phone::kMakeCall) {
    // No destination gives an empty dialled number.
    const std::string* number = message.Get(phone::kDestinationAddress);
    const std::string dialled = number != nullptr ? *number : std::string();
    switch (m_options.makeCall) {
      case MakeCallReply::kAcknowledge:
        SendMessage(phone::PhoneMessage(phone::kMakeCallReceived));
        // Acknowledge: confirms the request, then goes off hook with the configured contact name.
        SetState(phone::kOffhookOutgoing, dialled, m_options.contactName);
        break;
      case MakeCallReply::kAuthorise:
        SendMessage(phone::PhoneMessage(phone::kWaitForCallAuthorisation));
        // Authorise: the party is stored without SetState, so the line stays as it was until
        // Confirm, DropCall or HangUp settles it.
        m_number = dialled;
        m_name = m_options.contactName;
        m_awaitingConfirmation = true;
        break;
      case MakeCallReply::kSilent:
        // Silent: nothing is sent and the state is unchanged.
        break;
    }
  } else if (type == phone::kDropCall) {
    // Ends a call or a pending authorisation; with neither, no line state is sent.
    if (m_state != phone::kIdle || m_awaitingConfirmation) {
      SetState(phone::kIdle, {}, {});
    }
  } else if (type == phone::kAcceptCall) {
    // Accepted only while ringing; otherwise ignored without an answer.
    if (m_state == phone::kOffering) {
      SetState(phone::kOffhookIncoming, m_number, m_name);
    }
  }
}

void PhoneSimulator::SendMessage(const phone::PhoneMessage& message) {
  const std::string content = message.Serialize();
  // Console commands change the state even when silent; their line-state messages stop here.
  if (m_silent) {
    m_log("-> withheld, silent: " + content);
    return;
  }
  if (!m_linked) {
    m_log("-> not sent, no provider connected: " + content);
    return;
  }
  if (m_options.plain) {
    m_log("-> (plain) " + content);
    // A plain message goes out as one CRLF-terminated line.
    m_send(content + "\r\n");
    return;
  }
  // Each message is sealed anew with the PIN; when sealing fails the message is dropped after
  // logging.
  const auto envelope = phone::SealMessage(m_cipher, m_options.pin, content);
  if (!envelope) {
    m_log("-> not sent, encryption failed: " + content);
    return;
  }
  m_log("-> " + content);
  m_send(*envelope + "\r\n");
}

void PhoneSimulator::SendLineState() {
  phone::PhoneMessage message(phone::kLineStateInfo);
  message.Set(phone::kLineState, m_state);
  message.Set(phone::kDevicePhoneNumber, m_options.devicePhoneNumber);
  // Outside idle the party number goes along, and the name only when there is one.
  if (m_state != phone::kIdle) {
    message.Set(phone::kDestinationAddress, m_number);
    if (!m_name.empty()) {
      message.Set(phone::kContactName, m_name);
    }
  }
  SendMessage(message);
}

void PhoneSimulator::SetState(std::string_view state, const std::string& number, const std::string& name) {
  m_state = state;
  m_number = number;
  m_name = name;
  // Any transition ends a pending authorisation.
  m_awaitingConfirmation = false;
  SendLineState();
}

bool PhoneSimulator::Ring(const std::string& number, const std::string& name, std::string* why) {
  std::lock_guard lock(m_mutex);
  // Checks only the line state, so a pending authorisation does not block it; SetState then clears
  // it.
  if (m_state != phone::kIdle) {
    *why = "a call is in progress";
    return false;
  }
  SetState(phone::kOffering, number, name);
  return true;
}

bool PhoneSimulator::Answer(std::string* why) {
  std::lock_guard lock(m_mutex);
  if (m_state != phone::kOffering) {
    *why = "no call is ringing";
    return false;
  }
  SetState(phone::kOffhookIncoming, m_number, m_name);
  return true;
}

bool PhoneSimulator::Confirm(std::string* why) {
  std::lock_guard lock(m_mutex);
  // Only a MAKECALL answered with authorise leaves something to confirm.
  if (!m_awaitingConfirmation) {
    *why = "no dial request awaits confirmation";
    return false;
  }
  SetState(phone::kOffhookOutgoing, m_number, m_name);
  return true;
}

bool PhoneSimulator::Dial(const std::string& number, std::string* why) {
  std::lock_guard lock(m_mutex);
  if (m_state != phone::kIdle) {
    *why = "a call is in progress";
    return false;
  }
  // The dialled call reports the configured contact name, not a name typed with the command.
  SetState(phone::kOffhookOutgoing, number, m_options.contactName);
  return true;
}

bool PhoneSimulator::HangUp(std::string* why) {
  std::lock_guard lock(m_mutex);
  // Also cancels a pending authorisation while the line is idle.
  if (m_state == phone::kIdle && !m_awaitingConfirmation) {
    *why = "no call";
    return false;
  }
  SetState(phone::kIdle, {}, {});
  return true;
}

void PhoneSimulator::SetSilent(bool silent) {
  std::lock_guard lock(m_mutex);
  m_silent = silent;
}

void PhoneSimulator::SetPlain(bool plain) {
  std::lock_guard lock(m_mutex);
  // Affects only messages sent from now on.
  m_options.plain = plain;
}

void PhoneSimulator::SetMakeCallReply(MakeCallReply reply) {
  std::lock_guard lock(m_mutex);
  m_options.makeCall = reply;
}

std::string PhoneSimulator::Describe() const {
  std::lock_guard lock(m_mutex);
  std::ostringstream out;
  out << "state " << m_state;
  if (!m_number.empty()) {
    out << " party " << m_number;
  }
  if (!m_name.empty()) {
    out << " (" << m_name << ")";
  }
  // The state words are joined into one line for the "state" command.
  out << (m_awaitingConfirmation ? " awaiting-confirmation" : "") << " makecall "
      << MakeCallReplyName(m_options.makeCall) << (m_options.plain ? " plain" : " encrypted")
      << (m_silent ? " silent" : "") << (m_linked ? " connected" : " not-connected");
  return out.str();
}

}  // namespace phonesim
