#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvith {

// Conversions between the component's texts (UTF-8) and the bytes it
// enciphers. Pure functions, safe from any thread.

// The byte form of a text: the low byte of each of its UTF-16 code units, so
// U+0000..U+00FF keep their code and other characters keep only their low
// byte (a character beyond U+FFFF gives the low bytes of its two surrogates).
// Nothing when utf8 is not well-formed UTF-8.
std::optional<std::vector<std::uint8_t>> TextToBytes(std::string_view utf8);

// Each byte as the character U+0000..U+00FF with that code, in UTF-8.
std::string BytesToText(std::span<const std::uint8_t> bytes);

// Two upper-case hexadecimal digits per byte, with "-" after every fourth
// byte except the last ("00112233-44"). Empty for no bytes.
std::string ToHexText(std::span<const std::uint8_t> bytes);

// Reads a hexadecimal text form: every "-" removed, then leading and trailing
// spaces, then each pair of characters read as one byte (either case). A
// last unpaired character is ignored. Nothing when a pair holds anything but
// hexadecimal digits.
std::optional<std::vector<std::uint8_t>> FromHexText(std::string_view text);

}  // namespace corvith
