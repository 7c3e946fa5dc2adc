/*
 * Reads and writes the hands-free link's shared buffer: text at the start, length after the text
 * area. The length is stored byte by byte, so both ends agree regardless of host byte order.
 */
#include "provider/link/link_buffer.h"

#include <cstring>

#include "common/trace_log.h"

namespace handsfree_link {

bool WriteLinkText(void* view, std::string_view text) {
  if (text.size() > kTextAreaSize) {
    TraceStream(ERROR) << "Message of " << text.size() << " bytes does not fit the shared memory ("
                       << kTextAreaSize << " bytes); not sent" << std::endl;
    return false;
  }
  auto* bytes = static_cast<unsigned char*>(view);
  std::memset(bytes, 0, kTextAreaSize - 1);
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  const auto length = static_cast<uint32_t>(text.size());
  // The bytes are stored low byte first, e.g. 300 is stored as 2C 01 00 00.
  for (std::size_t i = 0; i < 4; ++i)
    bytes[kLengthOffset + i] = static_cast<unsigned char>(length >> (8 * i));
  return true;
}

int32_t StoredLinkTextLength(const void* view) {
  const auto* bytes = static_cast<const unsigned char*>(view);
  uint32_t length = 0;
  for (std::size_t i = 0; i < 4; ++i) length |= static_cast<uint32_t>(bytes[kLengthOffset + i]) << (8 * i);
  return static_cast<int32_t>(length);
}

std::string ReadLinkText(const void* view) {
  const int32_t length = StoredLinkTextLength(view);
  // Stored bytes FF FF FF FF read as -1, and a length such as 70000 exceeds the area; both give
  // the empty text, so the copy below never runs past kTextAreaSize.
  if (length < 0 || static_cast<std::size_t>(length) > kTextAreaSize) {
    TraceStream(ERROR) << "Shared memory holds an invalid message length " << length << "; ignored"
                       << std::endl;
    return {};
  }
  return std::string(static_cast<const char*>(view), static_cast<std::size_t>(length));
}

}  // namespace handsfree_link
