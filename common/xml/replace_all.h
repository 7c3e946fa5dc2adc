#pragma once

// Search-and-replace over a whole text in one pass: the result is built
// front to back, so the cost grows with the text and the result, not with
// their product.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace xmls {

// Replaces every occurrence of `search` in `text` from the left; inserted
// text is not scanned again. An empty search leaves the text as it is.
// When the result would be longer than `limit`, nothing is built: false,
// and `*result` is left unchanged.
inline bool ReplaceAllWithin(std::string_view text, std::string_view search, std::string_view replacement,
                             std::size_t limit, std::string* result) {
  if (search.empty()) {
    if (text.size() > limit) return false;
    result->assign(text);
    return true;
  }
  std::string built;
  std::size_t from = 0;
  for (std::size_t at = text.find(search); at != std::string_view::npos; at = text.find(search, from)) {
    if (built.size() + (at - from) + replacement.size() > limit) return false;
    built.append(text, from, at - from);
    built.append(replacement);
    from = at + search.size();
  }
  if (built.size() + (text.size() - from) > limit) return false;
  built.append(text, from);
  *result = std::move(built);
  return true;
}

// The same without a limit.
inline std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement) {
  std::string result;
  ReplaceAllWithin(text, search, replacement, std::numeric_limits<std::size_t>::max(), &result);
  return result;
}

}  // namespace xmls
