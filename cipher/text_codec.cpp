/*
 * Converts between UTF-8 texts and the bytes the cipher works on, and between bytes and dashed
 * hexadecimal text. TextToBytes decodes with NextCodePoint and keeps the low byte of each UTF-16
 * code unit. BytesToText reads each byte as U+0000..U+00FF, so a round trip restores a text only
 * when all its characters are at most U+00FF. ToHexText and FromHexText handle the dashed hex
 * form, and HexValue supports the reader.
 */
#include "cipher/text_codec.h"

#include <algorithm>

namespace corvith {

namespace {

// Decodes one code point at text[pos], advancing pos; nothing for malformed,
// overlong or surrogate encodings.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& pos) {
  // The caller guarantees pos < text.size().
  const auto lead = static_cast<unsigned char>(text[pos]);
  int more = 0;
  char32_t cp = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    more = 1, cp = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2, cp = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3, cp = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  // Fails when fewer than more bytes follow the lead: a two-byte lead at the last position gives
  // size-pos = 1 <= 1.
  if (text.size() - pos <= static_cast<std::size_t>(more)) return std::nullopt;
  for (int i = 1; i <= more; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (next & 0x3F);
  }
  // Rejects overlong encodings, values above U+10FFFF and surrogate code points.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  // pos moves only on success.
  pos += more + 1;
  return cp;
}

// Returns -1 for anything that is not a hexadecimal digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> TextToBytes(std::string_view utf8) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const auto cp = NextCodePoint(utf8, pos);
    if (!cp) return std::nullopt;
    // U+1F600 has offset 0xF600; its surrogates are 0xD83D and 0xDE00, stored as 0x3D and 0x00.
    if (*cp > 0xFFFF) {
      const char32_t offset = *cp - 0x10000;
      bytes.push_back(static_cast<std::uint8_t>(0xD800 + (offset >> 10)));
      bytes.push_back(static_cast<std::uint8_t>(0xDC00 + (offset & 0x3FF)));
    } else {
      // The cast keeps the low byte: U+20AC gives 0xAC.
      bytes.push_back(static_cast<std::uint8_t>(*cp));
    }
  }
  return bytes;
}

std::string BytesToText(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    if (b < 0x80) {
      text.push_back(static_cast<char>(b));
    } else {
      // Two-byte UTF-8 for U+0080..U+00FF: 0xE9 gives C3 A9.
      text.push_back(static_cast<char>(0xC0 | (b >> 6)));
      text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return text;
}

std::string ToHexText(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (bytes.empty()) return {};
  // Two digits per byte plus one dash per four-byte boundary: 5 bytes give 10 + 1 = 11 characters.
  // The '-' fill supplies the dashes that the loop skips over.
  std::string text(bytes.size() * 2 + (bytes.size() - 1) / 4, '-');
  char* out = text.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0 && i % 4 == 0) ++out;  // keeps the dash
    *out++ = kDigits[bytes[i] >> 4];
    *out++ = kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> FromHexText(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  // Dashes are removed anywhere, not only at group boundaries.
  std::copy_if(text.begin(), text.end(), std::back_inserter(digits), [](char c) { return c != '-'; });
  const auto first = digits.find_first_not_of(' ');
  // A text of only spaces and dashes yields an empty vector, not nothing.
  if (first == std::string::npos) return std::vector<std::uint8_t>{};
  const auto last = digits.find_last_not_of(' ');
  const std::string_view trimmed = std::string_view(digits).substr(first, last - first + 1);

  std::vector<std::uint8_t> bytes;
  bytes.reserve(trimmed.size() / 2);
  // An odd trailing character is left unread. Inner spaces are not digits, so "AB C" fails on the
  // pair " C".
  for (std::size_t i = 0; i + 1 < trimmed.size(); i += 2) {
    const int high = HexValue(trimmed[i]);
    const int low = HexValue(trimmed[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

}  // namespace corvith
