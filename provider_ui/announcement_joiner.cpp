/*
 * Turns pieces into complete bracketed texts by tracking nesting depth; the partial text and the
 * depth stay in the members between Feed calls, so pieces must be fed in arrival order.
 */
#include "provider_ui/announcement_joiner.h"

std::vector<std::string> AnnouncementJoiner::Feed(std::string_view piece) {
  std::vector<std::string> complete;
  for (const char c : piece) {
    // Blanks between texts belong to none.
    if (m_text.empty() && m_depth == 0 && c == ' ') continue;
    if (c == '[' || c == '{') {
      ++m_depth;
    } else if (c == ']' || c == '}') {
      if (m_depth == 0) {
        m_text.clear();
        continue;
      }
      --m_depth;
    }
    if (c != '\r' && c != '\n' && c != '\t') m_text.push_back(c);
    if (m_text.size() > kMaxText) {
      m_text.clear();
      m_depth = 0;
      continue;
    }
    // A text ends whenever depth is zero after a character, so a lone top-level letter like "a" is
    // a one-character text.
    if (!m_text.empty() && m_depth == 0) {
      complete.push_back(std::move(m_text));
      m_text.clear();
    }
  }
  return complete;
}
