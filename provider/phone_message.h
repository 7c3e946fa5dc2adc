#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The JSON messages exchanged with the phone app: one object whose members
// are all strings, one of them "MESSAGETYPE". Pure value type, no I/O.
namespace phone {

// Member names.
inline constexpr std::string_view kMessageType = "MESSAGETYPE";
inline constexpr std::string_view kDestinationAddress = "DESTINATIONADDRESS";
inline constexpr std::string_view kDevicePhoneNumber = "DEVICEPHONENUMBER";
inline constexpr std::string_view kContactName = "CONTACTNAME";
inline constexpr std::string_view kLineState = "LINESTATE";
inline constexpr std::string_view kEncryptedData = "ENCRYPTEDMESSAGEDATA";
inline constexpr std::string_view kIv = "IV";
inline constexpr std::string_view kSalt = "SALT";

// Message types.
inline constexpr std::string_view kKeepAlive = "KEEPALIVE";
inline constexpr std::string_view kRequestCallState = "REQUESTCALLSTATE";
inline constexpr std::string_view kMakeCall = "MAKECALL";
inline constexpr std::string_view kDropCall = "DROPCALL";
inline constexpr std::string_view kAcceptCall = "ACCEPTCALL";
inline constexpr std::string_view kEncryptedMessage = "ENCRYPTEDMESSAGE";
inline constexpr std::string_view kMakeCallReceived = "MAKECALLRECEIVED";
inline constexpr std::string_view kWaitForCallAuthorisation = "WAITFORCALLAUTORISATION";
inline constexpr std::string_view kLineStateInfo = "LINESTATE_INFO";

// Line states of "LINESTATE_INFO".
inline constexpr std::string_view kIdle = "IDLE";
inline constexpr std::string_view kOffering = "OFFERING";
inline constexpr std::string_view kOffhookOutgoing = "OFFHOOK_OUTGOING";
inline constexpr std::string_view kOffhookIncoming = "OFFHOOK_INCOMING";

// Why a text did not give a message.
enum class ParseResult {
  kOk,
  kNotJson,     // the text is no JSON at all
  kNotMessage,  // JSON, but not an object with a string "MESSAGETYPE"
};

class PhoneMessage {
 public:
  PhoneMessage() = default;
  explicit PhoneMessage(std::string_view type) { Set(kMessageType, type); }

  // Adds or replaces a member; members keep the order they were first set in.
  PhoneMessage& Set(std::string_view name, std::string_view value);

  // The member's text, or nullptr when it is absent (members that were not
  // strings in the parsed text count as absent).
  const std::string* Get(std::string_view name) const;
  // The "MESSAGETYPE", empty when absent.
  std::string Type() const;

  const std::vector<std::pair<std::string, std::string>>& Members() const { return m_members; }

  // The object with the JSON library's default layout: {"A": "b", "C": "d"}.
  std::string Serialize() const;

  // Parses one JSON text. On kNotJson, *error (when given) tells where the
  // text failed, as column, line, position, source and text.
  static ParseResult Parse(std::string_view text, PhoneMessage* message, std::string* error = nullptr);

 private:
  std::vector<std::pair<std::string, std::string>> m_members;
};

}  // namespace phone
