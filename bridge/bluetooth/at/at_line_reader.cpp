/*
 * Keeps an unfinished line across Feed calls. A line of exactly 512 bytes still passes; its 513th
 * byte clears the line and drops everything up to the next CR or LF.
 */
#include "bridge/bluetooth/at/at_line_reader.h"

void AtLineReader::Feed(std::string_view bytes, const std::function<void(const std::string& line)>& onLine) {
  for (char c : bytes) {
    if (c == '\r' || c == '\n') {
      if (!m_dropping && !m_pending.empty()) onLine(m_pending);
      m_pending.clear();
      m_dropping = false;
    } else if (!m_dropping) {
      if (m_pending.size() == kMaxLineBytes) {
        m_pending.clear();
        m_dropping = true;
      } else {
        m_pending.push_back(c);
      }
    }
  }
}

void AtLineReader::Clear() {
  m_pending.clear();
  m_dropping = false;
}
