// Telephone links come from any web page. Whatever the parser accepts must
// be a number a line can dial: bounded, and made only of dialable characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/tel_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view link(reinterpret_cast<const char*>(data), size);
  const desktop::TelLinkResult result = desktop::ParseTelLink(link);
  if (result.error != desktop::TelLinkError::kNone) {
    if (!result.number.number.empty()) std::abort();
    return 0;
  }
  const std::string& number = result.number.number;
  if (number.empty() || number.size() > desktop::kMaxTelLinkLength) std::abort();
  for (std::size_t i = 0; i < number.size(); ++i) {
    const char c = number[i];
    const bool dialable = (c >= '0' && c <= '9') || c == '*' || c == '#' || (c == '+' && i == 0);
    if (!dialable) std::abort();
  }
  return 0;
}
