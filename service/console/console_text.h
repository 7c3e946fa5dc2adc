#pragma once

#include <ostream>
#include <string_view>

// Every line the console prints ends like this, whatever the platform.
inline constexpr std::string_view kConsoleLineEnd = "\r\n";

// Homes the cursor and erases the screen: what every terminal the console
// runs in understands, without starting a program for it.
inline constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";

// `text` left-aligned in a field of `width` characters (longer text is kept
// whole), as the console's tables and listings align their columns.
inline void PutPadded(std::ostream& out, std::string_view text, std::size_t width) {
  out << text;
  for (std::size_t n = text.size(); n < width; ++n) out << ' ';
}
