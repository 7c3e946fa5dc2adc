#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "provider/aes_encrypter.h"
#include "provider/phone_message.h"
#include "provider/phone_message_framer.h"

namespace phonesim {

// How the simulated phone answers MAKECALL.
enum class MakeCallReply {
  kAcknowledge,  // MAKECALLRECEIVED, then the OFFHOOK_OUTGOING line state
  kAuthorise,    // WAITFORCALLAUTORISATION; "confirm" goes off hook later
  kSilent,       // nothing at all
};

struct Options {
  std::string pin;
  bool plain = false;  // send plain messages instead of encrypted envelopes
  MakeCallReply makeCall = MakeCallReply::kAcknowledge;
  std::string devicePhoneNumber = "+49301234567";
  std::string contactName = "Test Contact";  // the contact name of every dialled number
};

// The phone app's side of the phone protocol, apart from any medium: it is
// fed the received bytes and writes its messages through `send`, one
// serialised message (with CR LF) per call. Every message in and out and
// every event is reported through `log` as one line. All operations may be
// called from any thread; they run one at a time, and `send` and `log` are
// called with that lock held (they must not call back).
class PhoneSimulator {
 public:
  using Send = std::function<void(const std::string& wire)>;
  using Log = std::function<void(const std::string& line)>;

  PhoneSimulator(Options options, Send send, Log log);
  PhoneSimulator(const PhoneSimulator&) = delete;
  PhoneSimulator& operator=(const PhoneSimulator&) = delete;

  // A provider connected or went away. The framing starts afresh per link.
  void Connected(const std::string& peer);
  void Disconnected();
  void Received(std::string_view chunk);

  // Commands. Each returns false, with a reason in *why, when the phone's
  // state does not allow it.
  bool Ring(const std::string& number, const std::string& name, std::string* why);
  bool Answer(std::string* why);
  bool Confirm(std::string* why);  // the user confirms an authorised dial
  bool Dial(const std::string& number, std::string* why);  // a call started on the phone
  bool HangUp(std::string* why);
  void SetSilent(bool silent);
  void SetPlain(bool plain);
  void SetMakeCallReply(MakeCallReply reply);
  // One line: line state, other party, modes.
  std::string Describe() const;

 private:
  void HandleText(const std::string& text);
  void HandleMessage(const phone::PhoneMessage& message, bool encrypted);
  void SendMessage(const phone::PhoneMessage& message);
  void SendLineState();
  void SetState(std::string_view state, const std::string& number, const std::string& name);

  mutable std::mutex m_mutex;
  Options m_options;
  Send m_send;
  Log m_log;
  bool m_silent = false;
  bool m_linked = false;
  std::string m_state{phone::kIdle};
  std::string m_number;  // the other party of the current call
  std::string m_name;
  bool m_awaitingConfirmation = false;
  AESEncrypter m_cipher;
  PhoneMessageFramer m_framer;
};

const char* MakeCallReplyName(MakeCallReply reply);
bool ParseMakeCallReply(std::string_view text, MakeCallReply* reply);

}  // namespace phonesim
