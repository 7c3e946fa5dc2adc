// The hands-free link's shared buffer as the other process left it: the
// first four input bytes are the stored length (little-endian, as the
// writer stores it), the rest the text area. Both ends read it the same
// way: the text by its stored length (ReadLinkText), then the message
// record (ReadBTPhoneMessage), which the provider's hands-free client and
// the bridge each do for every text the other end signals.
//
// Seeds: buffers written by WriteLinkText with the XML text of every action
// the bridge and the provider send (numbers, contact names with markup
// characters and non-ASCII letters, empty parameters), and buffers whose
// length is negative, zero, past the text area or shorter than the text.
//
// Oracles: the text read is exactly the stored length's bytes of the text
// area, or empty for a length out of range; a text written and read back is
// the same text; a message read, written as XML and read again has the same
// action and parameter.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "provider/link/bt_phone_message.h"
#include "provider/link/link_buffer.h"
#include "support/quiet_trace.h"

using namespace handsfree_link;

namespace {

void CheckMessageRoundTrip(const std::string& text) {
  BTPhoneMessage message;
  if (!ReadBTPhoneMessage(text, &message)) return;
  BTPhoneMessage again;
  if (!ReadBTPhoneMessage(message.toXML(), &again)) __builtin_trap();
  if (again.Action.getText() != message.Action.getText() || again.Parameter.get() != message.Parameter.get()) {
    __builtin_trap();
  }
  // What an end sends from the values it read.
  BTPhoneMessage sent(message.Action.get(), message.Parameter.get());
  BTPhoneMessage received;
  if (!ReadBTPhoneMessage(sent.toXML(), &received) || received.Action.get() != message.Action.get() ||
      received.Parameter.get() != message.Parameter.get()) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietTrace();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> view(kSharedMemorySize, 0);
  const std::size_t lengthBytes = std::min<std::size_t>(size, 4);
  std::memcpy(view.data() + kLengthOffset, data, lengthBytes);
  const std::size_t textBytes = std::min(size - lengthBytes, kTextAreaSize);
  if (textBytes > 0) std::memcpy(view.data(), data + lengthBytes, textBytes);

  const std::string text = ReadLinkText(view.data());
  const int32_t length = StoredLinkTextLength(view.data());
  if (length >= 0 && static_cast<std::size_t>(length) <= kTextAreaSize) {
    if (text.size() != static_cast<std::size_t>(length) || std::memcmp(text.data(), view.data(), text.size()) != 0) {
      __builtin_trap();
    }
  } else if (!text.empty()) {
    __builtin_trap();
  }
  CheckMessageRoundTrip(text);

  std::vector<unsigned char> written(kSharedMemorySize, 0xA5);
  if (!WriteLinkText(written.data(), text) || ReadLinkText(written.data()) != text) __builtin_trap();
  return 0;
}
