/*
 * Converts between UTF-8 and UTF-16 through code points. ToUtf16 decodes one code point at a time
 * with DecodeUtf8 and writes values above U+FFFF as surrogate pairs. ToSingleByte joins surrogate
 * pairs, turns lone surrogates into U+FFFD, encodes each code point with AppendUtf8 and stops
 * before the first character that would pass maxBytes. Per lead byte, decoding narrows the allowed
 * range of the second byte, which rejects overlong forms, surrogates and values above U+10FFFF.
 */
#include "platform/text_conversion.h"

#include <cstdint>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one code point at text[pos] and advances pos. An ill-formed
// sequence consumes its maximal subpart (at least one byte) and yields
// U+FFFD.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  // Leads 0x80 to 0xC1 and 0xF5 to 0xFF reach the final else: continuation bytes cannot start a
  // sequence, and 0xC0 or 0xC1 could only begin overlong forms.
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  int length = 0;
  char32_t value = 0;
  unsigned char low = 0x80;  // allowed range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return kReplacement;
  }
  for (int i = 1; i < length; ++i) {
    // An ill-formed or truncated sequence leaves pos at the offending byte, which is then decoded
    // as a new start: E2 82 41 gives U+FFFD, then 'A'.
    if (pos >= text.size()) return kReplacement;
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (i == 1 ? (byte < low || byte > high) : !IsContinuation(byte)) return kReplacement;
    // E2 82 AC builds 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (byte & 0x3F);
    ++pos;
  }
  return value;
}

void AppendUtf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

}  // namespace

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  // text.size() units always suffice, since each UTF-8 byte yields at most one UTF-16 unit.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t value = DecodeUtf8(text, pos);
    if (value < 0x10000) {
      out += static_cast<char16_t>(value);
    } else {
      // U+1F600 gives offset 0xF600, high unit 0xD83D and low unit 0xDE00.
      const char32_t offset = value - 0x10000;
      out += static_cast<char16_t>(0xD800 | (offset >> 10));
      out += static_cast<char16_t>(0xDC00 | (offset & 0x3FF));
    }
  }
  return out;
}

std::string ToSingleByte(std::u16string_view text) {
  // npos as the limit means no cut, since the output never grows past it.
  return ToSingleByte(text, std::string::npos);
}

std::string ToSingleByte(std::u16string_view text, std::size_t maxBytes) {
  std::string out;
  out.reserve(text.size() < maxBytes ? text.size() : maxBytes);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t value = text[i];
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (value >= 0xD800 && value <= 0xDFFF) {
      value = kReplacement;
    }
    const std::size_t before = out.size();
    AppendUtf8(out, value);
    // A character that does not fit is dropped whole: with maxBytes 4, "ab€" (2 + 3 bytes) stops
    // after "ab".
    if (out.size() > maxBytes) {
      out.resize(before);
      break;
    }
  }
  return out;
}

}  // namespace platform
