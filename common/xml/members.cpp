/*
 * Converts field text to typed values on each read. Numbers go through strtoll and are clamped to
 * 32 bits for xInt, while xBool compares the text case-insensitively with "TRUE".
 */
#include "common/xml/members.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace xmls {
namespace {

// Reads a decimal number from the start of the text after leading white
// space, as strtoll does; strtoll already saturates at the 64-bit limits.
std::int64_t readLeadingNumber(const std::string& text) {
  // With no end pointer, trailing characters are ignored: "42abc" reads 42, and text with no
  // leading digits reads 0.
  return std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

xInt::xInt(std::int32_t value) : MemberBase(std::to_string(value)) {}

std::int32_t xInt::get() const {
  const std::int64_t value = readLeadingNumber(getText());
  // Out-of-range values clamp rather than wrap: "3000000000" reads 2147483647.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void xInt::set(std::int32_t value) { setText(std::to_string(value)); }

xBool::xBool(bool value) : MemberBase(value ? "true" : "false") {}

bool xBool::get() const {
  const std::string& text = getText();
  static constexpr std::string_view kTrue = "TRUE";
  // The length check comes first, so "TRUEX" and "" read false.
  return text.size() == kTrue.size() &&
         std::equal(text.begin(), text.end(), kTrue.begin(), [](char a, char b) {
           // Only the text side is uppercased, because kTrue is already uppercase.
           return std::toupper(static_cast<unsigned char>(a)) == b;
         });
}

void xBool::set(bool value) { setText(value ? "true" : "false"); }

xTime_t::xTime_t(std::int64_t value) : MemberBase(std::to_string(value)) {}

std::int64_t xTime_t::get() const { return readLeadingNumber(getText()); }

void xTime_t::set(std::int64_t value) { setText(std::to_string(value)); }

}  // namespace xmls
