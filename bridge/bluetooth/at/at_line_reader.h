#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Cuts the gateway's byte stream into lines. Lines end in CR, LF or both;
// empty lines are skipped. A line longer than kMaxLineBytes is dropped whole
// (up to its end), so a peer that never ends a line cannot grow the buffer.
class AtLineReader {
 public:
  static constexpr std::size_t kMaxLineBytes = 512;

  void Feed(std::string_view bytes, const std::function<void(const std::string& line)>& onLine);
  void Clear();

 private:
  std::string m_pending;    // the unfinished line
  bool m_dropping = false;  // inside a line that was too long
};
