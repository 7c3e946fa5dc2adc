// The envelope layer of the Android line, on outside text:
//  - the text as a received message: parsed, and when it is an envelope,
//    opened under the line's PIN and its content parsed, as the line does
//    with every ENCRYPTEDMESSAGE;
//  - the text as content: sealed and opened again, Base64-encoded and
//    decoded again;
//  - the text as what the cloud push carries: the registration identifier
//    the query service answers, and the number and PIN (the text's two
//    halves at its first line break) of the dial request.
//
// Seeds: envelopes the phone simulator sends under kLinePin (every message
// type and line state), plain messages, Base64 texts with noise and
// padding, registration identifiers and push messages with quotes,
// backslashes and control characters.
//
// Oracles: Base64 decode(encode(x)) == x, and a decoded text encodes and
// decodes to the same bytes; an envelope sealed for content that fits the
// receive buffer opens to that content, and one that does not fit is
// refused, never cut; an opened envelope is never longer than the buffer;
// the push body is JSON holding exactly the identifier and the message;
// the traced push message shows nothing of the PIN.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <jansson.h>

#include "provider/aes_encrypter.h"
#include "provider/base64.h"
#include "provider/cloud_push_body.h"
#include "provider/cloud_push_messaging.h"
#include "provider/message_envelope.h"
#include "provider/phone_message.h"
#include "support/quiet_trace.h"

namespace {

// The PIN the seeds' envelopes are sealed under.
constexpr std::string_view kLinePin = "4711";
// The push service's default time to live.
constexpr int kTimeToLive = 2419200;

std::string Member(const phone::PhoneMessage& message, std::string_view name) {
  const std::string* value = message.Get(name);
  return value != nullptr ? *value : std::string();
}

void ReceiveAsLine(AESEncrypter& cipher, std::string_view text) {
  phone::PhoneMessage message;
  if (phone::PhoneMessage::Parse(text, &message) != phone::ParseResult::kOk) return;
  if (message.Type() != phone::kEncryptedMessage) return;
  const auto content = phone::OpenEnvelope(cipher, kLinePin, Member(message, phone::kEncryptedData),
                                           Member(message, phone::kIv), Member(message, phone::kSalt));
  if (!content) return;
  if (content->size() >= phone::kPlainBufferSize) __builtin_trap();
  phone::PhoneMessage inner;
  std::string error;
  phone::PhoneMessage::Parse(*content, &inner, &error);
}

void CheckBase64(std::string_view text) {
  std::vector<unsigned char> decoded;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (!Base64Decode(Base64Encode(bytes, text.size()), &decoded)) __builtin_trap();
  if (std::string_view(reinterpret_cast<const char*>(decoded.data()), decoded.size()) != text) __builtin_trap();

  if (!Base64Decode(text, &decoded)) return;
  std::vector<unsigned char> again;
  if (!Base64Decode(Base64Encode(decoded.data(), decoded.size()), &again) || again != decoded) __builtin_trap();
}

void CheckSealAndOpen(AESEncrypter& cipher, std::string_view content) {
  const auto sealed = phone::SealMessage(cipher, kLinePin, content);
  const bool fits = AESEncrypter::CipherLength(content.size()) <= phone::kCipherBufferSize;
  if (sealed.has_value() != fits) __builtin_trap();
  if (!sealed) return;
  phone::PhoneMessage envelope;
  if (phone::PhoneMessage::Parse(*sealed, &envelope) != phone::ParseResult::kOk) __builtin_trap();
  const auto opened = phone::OpenEnvelope(cipher, kLinePin, Member(envelope, phone::kEncryptedData),
                                          Member(envelope, phone::kIv), Member(envelope, phone::kSalt));
  if (content.size() < phone::kPlainBufferSize) {
    if (!opened || *opened != content) __builtin_trap();
  } else if (opened) {
    __builtin_trap();
  }
}

// The string member `name` of `object`, or null.
const json_t* StringMember(const json_t* object, const char* name) {
  const json_t* value = json_object_get(object, name);
  return json_is_string(value) ? value : nullptr;
}

bool SameText(const json_t* value, const std::string& text) {
  return value != nullptr && std::string_view(json_string_value(value), json_string_length(value)) == text;
}

// True when jansson takes `text` as a string (valid UTF-8).
bool IsJsonText(const std::string& text) {
  json_t* value = json_stringn(text.data(), text.size());
  json_decref(value);
  return value != nullptr;
}

void CheckPush(const std::string& registrationID, const std::string& number, const std::string& pin) {
  const std::string message = MakeCallPushMessage(number, pin);
  const std::string body = FormatPushBody(registrationID, kTimeToLive, message);
  if (IsJsonText(registrationID) && IsJsonText(message)) {
    json_error_t error{};
    json_t* root = json_loadb(body.data(), body.size(), JSON_ALLOW_NUL, &error);
    if (root == nullptr || json_object_size(root) != 3) __builtin_trap();
    const json_t* ids = json_object_get(root, "registration_ids");
    const json_t* ttl = json_object_get(root, "time_to_live");
    const json_t* data = json_object_get(root, "data");
    if (!json_is_array(ids) || json_array_size(ids) != 1 || !SameText(json_array_get(ids, 0), registrationID) ||
        !json_is_integer(ttl) || json_integer_value(ttl) != kTimeToLive || !json_is_object(data) ||
        json_object_size(data) != 1 || !SameText(StringMember(data, "message"), message)) {
      __builtin_trap();
    }
    json_decref(root);
  }
  // Everything from the PIN field's value on is masked.
  const std::string pinField = "||PIN=";
  const std::size_t pinStart = message.find(pinField) + pinField.size();
  const std::size_t realPinStart = MakeCallPushMessage(number, "").size() - 2;
  if (pinStart > realPinStart || MaskPushMessagePin(message) != message.substr(0, pinStart) + "****||") {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietTrace();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  AESEncrypter cipher;
  ReceiveAsLine(cipher, text);
  CheckBase64(text);
  CheckSealAndOpen(cipher, text);
  const std::size_t split = text.find('\n');
  const std::string number = split == std::string::npos ? text : text.substr(0, split);
  const std::string pin = split == std::string::npos ? std::string() : text.substr(split + 1);
  CheckPush(text, number, pin);
  return 0;
}
