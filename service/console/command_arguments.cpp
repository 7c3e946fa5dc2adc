/*
 * Checks console arguments character by character against fixed sets of allowed characters, and
 * reads address identifiers with std::from_chars.
 */
#include "service/console/command_arguments.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

constexpr std::string_view kDiallingCharacters = "+*#";
constexpr std::string_view kSeparators = " -/().";

}  // namespace

bool IsDialableNumber(std::string_view text) {
  const bool allowed = std::all_of(text.begin(), text.end(), [](char c) {
    return IsDigit(c) || kDiallingCharacters.find(c) != std::string_view::npos ||
           kSeparators.find(c) != std::string_view::npos;
  });
  // The digit check rejects text made only of separators, such as "--" or "()". It also rejects
  // the empty string, where any_of is false.
  return allowed && std::any_of(text.begin(), text.end(), IsDigit);
}

bool IsMakeCallArgument(std::string_view text) {
  // The service reads "#" and the next two characters as a line selector
  // whenever the number is longer than two characters.
  if (text.size() > 2 && text.front() == '#') {
    if (!IsDigit(text[1]) || !IsDigit(text[2])) return false;
    // For example, in "#05123" the "#05" is dropped and "123" is checked, while "#05" alone leaves
    // an empty number and fails.
    text.remove_prefix(3);
  }
  return IsDialableNumber(text);
}

std::optional<long> ParseAddressId(std::string_view text) {
  long id = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, id);
  // from_chars takes an optional '-' but no '+' or leading spaces. "12x" stops before the x and
  // fails, and a value too large for long gives result_out_of_range and fails.
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return id;
}
