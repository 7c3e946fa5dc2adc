/*
 * Runs the bracket-depth framing byte by byte, handing each complete message to the sink and
 * skipping an oversized one until its brackets balance.
 */
#include "provider/phone_message_framer.h"

#include "common/trace_log.h"

void PhoneMessageFramer::Feed(std::string_view chunk, const Sink& sink) {
  // The depth is updated before the discard check, so brackets of a discarded message still count;
  // e.g. {"A":"b"} raises it to 1 and back to 0, emitting that text.
  for (char c : chunk) {
    if (c == '{' || c == '[') {
      if (m_depth < kMaxDepth) ++m_depth;
    } else if (c == '}' || c == ']') {
      if (m_depth > -kMaxDepth) --m_depth;
    }
    if (m_discarding) {
      // Skip the rest of an oversized message, keeping count of its brackets.
      m_discarding = m_depth != 0;
      continue;
    }
    if (c != '\r' && c != '\n' && c != '\t' && c != '\0') {
      if (m_buffer.size() >= kMaxMessageSize) {
        TraceStream(ERROR) << "PhoneMessageFramer::Feed(): message longer than " << kMaxMessageSize
                           << " bytes discarded" << std::endl;
        m_buffer.clear();
        m_discarding = m_depth != 0;
        continue;
      }
      m_buffer += c;
    }
    if (!m_buffer.empty() && m_depth == 0) {
      const std::string message = std::move(m_buffer);
      m_buffer.clear();
      sink(message);
    }
  }
}

void PhoneMessageFramer::Reset() {
  m_buffer.clear();
  m_depth = 0;
  m_discarding = false;
}
