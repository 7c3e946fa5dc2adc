#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The one shared buffer of the hands-free link, used in both directions, one
// message at a time: the message text at offset 0 (no terminator) and its
// length in bytes at kLengthOffset (32-bit little-endian, signed). The
// functions touch only the kSharedMemorySize bytes at `view`.
namespace handsfree_link {

inline constexpr std::size_t kTextAreaSize = 65536;
inline constexpr std::size_t kLengthOffset = 65536;
inline constexpr std::size_t kSharedMemorySize = 65540;

// Zeroes the first 65,535 bytes, copies `text` and stores its length. A text
// longer than the text area is refused: false, nothing written.
bool WriteLinkText(void* view, std::string_view text);

// The stored length as written, whatever it is.
int32_t StoredLinkTextLength(const void* view);

// The text in the buffer. A stored length below 0 or beyond the text area
// (another writer's fault, or a half-written buffer) gives the empty text;
// nothing past the text area is ever read.
std::string ReadLinkText(const void* view);

}  // namespace handsfree_link
