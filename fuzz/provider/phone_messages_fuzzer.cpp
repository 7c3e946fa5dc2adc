// The phone's byte stream on the Android line: cut into messages by the
// line's framer, fed in the pieces a socket or serial port delivers (up to
// the WiFi receive buffer), and each message parsed as the line parses it.
//
// Seeds: the messages the phone simulator and the line exchange (every
// message type and line state, envelopes sealed under a PIN by the envelope
// code), written by PhoneMessage::Serialize and SealMessage, alone and
// several to a stream, with CR/LF/NUL between them, split inside a message,
// nested and unbalanced brackets.
//
// Oracles: the same bytes in one piece and in pieces give the same messages
// and leave the framer in the same state; no message is longer than the
// framer's bound or carries a byte the framer drops; a parsed message,
// written and parsed again, has the same members.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "provider/phone_message.h"
#include "provider/phone_message_framer.h"
#include "provider/wifi_connection.h"
#include "support/quiet_trace.h"
#include "support/random_splits.h"

namespace {

struct Cut {
  std::vector<std::string> messages;
  int depth = 0;
  std::size_t buffered = 0;
};

Cut CutStream(const std::vector<std::string_view>& pieces) {
  PhoneMessageFramer framer;
  Cut cut;
  for (const std::string_view piece : pieces) {
    framer.Feed(piece, [&cut](const std::string& message) { cut.messages.push_back(message); });
  }
  cut.depth = framer.depth();
  cut.buffered = framer.buffered();
  return cut;
}

void CheckMessage(const std::string& text) {
  if (text.empty() || text.size() > PhoneMessageFramer::kMaxMessageSize) __builtin_trap();
  if (text.find_first_of(std::string_view("\r\n\t\0", 4)) != std::string::npos) __builtin_trap();
  phone::PhoneMessage message;
  std::string error;
  if (phone::PhoneMessage::Parse(text, &message, &error) != phone::ParseResult::kOk) return;
  phone::PhoneMessage again;
  if (phone::PhoneMessage::Parse(message.Serialize(), &again) != phone::ParseResult::kOk) __builtin_trap();
  if (again.Members() != message.Members()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietTrace();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  const Cut whole = CutStream({stream});
  const Cut pieces = CutStream(fuzzsupport::RandomSplits(stream, WifiConnection::kReceiveBufferSize));
  if (whole.messages != pieces.messages || whole.depth != pieces.depth || whole.buffered != pieces.buffered) {
    __builtin_trap();
  }
  for (const std::string& message : whole.messages) CheckMessage(message);
  return 0;
}
