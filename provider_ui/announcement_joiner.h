#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Joins announcement texts that arrive in pieces (datagrams, serial reads)
// by their bracket depth: "[" and "{" open, "]" and "}" close, and the text
// collected while the depth is back at 0 is one complete JSON text. CR, LF
// and TAB are dropped. The collected text and the depth carry over from one
// piece to the next. Used by one thread at a time.
//
// A closing bracket with nothing open, or a text that grows past kMaxText,
// drops what was collected, so a damaged piece spoils at most the text it
// is part of and never the ones that follow.
class AnnouncementJoiner {
 public:
  static constexpr std::size_t kMaxText = 64 * 1024;

  // The complete texts that `piece` finishes, in order.
  std::vector<std::string> Feed(std::string_view piece);

 private:
  std::string m_text;
  int m_depth = 0;
};
