#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Conversion between the programs' single-byte texts and the UTF-16 texts of
// telephony structures. On this system the single-byte code page is UTF-8.
// Invalid input never fails: each ill-formed UTF-8 sequence (each maximal
// subpart, as Unicode recommends) and each unpaired UTF-16 surrogate becomes
// U+FFFD REPLACEMENT CHARACTER.
namespace platform {

std::u16string ToUtf16(std::string_view text);

std::string ToSingleByte(std::u16string_view text);

// As ToSingleByte, cut to at most maxBytes bytes at a character boundary,
// for fixed buffers (the caller adds room for a terminator itself).
std::string ToSingleByte(std::u16string_view text, std::size_t maxBytes);

}  // namespace platform
