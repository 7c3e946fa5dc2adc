/*
 * Standard Base64 with the "+/" alphabet and "=" padding. Encoding turns each 3-byte group into 4
 * characters. Decoding first drops every character the table does not know, such as spaces or line
 * breaks, then turns each 4 values back into 3 bytes and trims the bytes that the "=" padding
 * stood for.
 */
#include "provider/base64.h"

#include <array>

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each character in the alphabet, 64 for "=" and -1 for characters
// that decoding skips.
constexpr std::array<int, 256> MakeDecodeTable() {
  // Every entry starts at -1, so any byte outside the alphabet and "=" is skipped when decoding.
  std::array<int, 256> table{};
  for (int& value : table) {
    value = -1;
  }
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  table[static_cast<unsigned char>('=')] = 64;
  return table;
}

constexpr std::array<int, 256> kDecodeTable = MakeDecodeTable();

}  // namespace

std::string Base64Encode(const unsigned char* data, std::size_t length) {
  std::string text;
  // Four characters per started group of 3 bytes, so 5 bytes reserve 8.
  text.reserve(4 * ((length + 2) / 3));
  for (std::size_t i = 0; i < length; i += 3) {
    const std::size_t left = length - i;
    // A short final group is filled with zero bits. For example, the single byte 0x4D gives
    // 0x4D0000, whose top two 6-bit values 19 and 16 are "T" and "Q", followed by "==".
    const uint32_t group = (static_cast<uint32_t>(data[i]) << 16) |
                           (left > 1 ? static_cast<uint32_t>(data[i + 1]) << 8 : 0) |
                           (left > 2 ? static_cast<uint32_t>(data[i + 2]) : 0);
    text += kAlphabet[(group >> 18) & 0x3F];
    text += kAlphabet[(group >> 12) & 0x3F];
    text += left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    text += left > 2 ? kAlphabet[group & 0x3F] : '=';
  }
  return text;
}

bool Base64Decode(std::string_view text, std::vector<unsigned char>* out) {
  out->clear();
  std::vector<int> values;
  values.reserve(text.size());
  for (char c : text) {
    const int value = kDecodeTable[static_cast<unsigned char>(c)];
    if (value >= 0) {
      values.push_back(value);
    }
  }
  // The kept values must form whole groups of 4, so unpadded input such as "TQ" fails.
  if (values.size() % 4 != 0) {
    return false;
  }
  out->reserve(values.size() / 4 * 3);
  for (std::size_t i = 0; i < values.size(); i += 4) {
    uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // "=" stands for zero bits.
      group = (group << 6) | static_cast<uint32_t>(values[i + k] & 0x3F);
    }
    out->push_back(static_cast<unsigned char>(group >> 16));
    out->push_back(static_cast<unsigned char>(group >> 8));
    out->push_back(static_cast<unsigned char>(group));
  }
  // Only the last group is checked for padding. "TQ==" has "=" in its third place, so 2 of its 3
  // bytes are dropped, leaving 0x4D.
  if (!values.empty()) {
    const std::size_t last = values.size() - 4;
    if (values[last + 2] == 64) {
      out->resize(out->size() - 2);
    } else if (values[last + 3] == 64) {
      out->resize(out->size() - 1);
    }
  }
  return true;
}
