/*
 * Splits one connection's byte stream into messages at each closing end tag. Append accumulates
 * chunks, searches for the tag from where the previous search stopped and hands each complete
 * message to Deliver. It then drops the delivered text and enforces the pending limit. Deliver
 * traces the message and parses it once. It then calls whichever of the two handlers the
 * constructor set.
 */
#include "service/records/message_framer.h"

#include <algorithm>
#include <cstring>

#include "common/trace_log.h"

void TraceXmlMessageLines(std::string_view text) {
  if (!IsTraceLevelOn(XML)) {
    return;
  }
  // Each newline-separated line is traced separately; a final line without a newline is still
  // traced, and a trailing newline adds no empty line.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    TraceStream(XML) << "XMLMessage: " << line << std::endl;
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
}

CMessageFramer::CMessageFramer(MessageHandler handler, std::size_t pendingLimit)
    : m_handler(std::move(handler)), m_pendingLimit(pendingLimit) {}

CMessageFramer::CMessageFramer(RecordHandler handler, std::size_t pendingLimit)
    : m_recordHandler(std::move(handler)), m_pendingLimit(pendingLimit) {}

bool CMessageFramer::Append(std::string_view chunk) {
  // Anything after a NUL byte in the chunk is discarded.
  const void* nul = std::memchr(chunk.data(), '\0', chunk.size());
  if (nul != nullptr) {
    chunk = chunk.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - chunk.data()));
  }
  m_pending.append(chunk);

  std::size_t consumed = 0;
  for (;;) {
    // The search resumes at the later of the saved position and the end of the last delivered
    // message. With the 20-byte tag and 100 pending bytes, the saved position is 81: a tag
    // starting at 80 would already have been found.
    std::size_t tag = m_pending.find(kMessageEndTag, std::max(m_searchFrom, consumed));
    if (tag == std::string::npos) {
      break;
    }
    std::size_t end = tag + kMessageEndTag.size();
    Deliver(std::string_view(m_pending).substr(consumed, end - consumed));
    consumed = end;
  }
  // Delivered text is erased once after the loop rather than once per message.
  m_pending.erase(0, consumed);
  // A tag may straddle this chunk and the next one.
  m_searchFrom = m_pending.size() >= kMessageEndTag.size() ? m_pending.size() - kMessageEndTag.size() + 1 : 0;

  // The limit is checked after delivery, so only the incomplete remainder counts against it.
  if (m_pending.size() > m_pendingLimit) {
    TraceStream(ERROR) << "CMessageFramer::Append(): " << m_pending.size()
                       << " bytes without a complete message, dropping them" << std::endl;
    m_pending.clear();
    // The buffer's memory is released as well, not just its content.
    m_pending.shrink_to_fit();
    m_searchFrom = 0;
    return false;
  }
  return true;
}

// Each message is parsed once, here: the parse tells a message that is not
// well-formed, gives the class name and is what a record handler reads.
void CMessageFramer::Deliver(std::string_view text) {
  TraceXmlMessageLines(text);
  const xmls::RecordText message(text);
  TraceStream(DEBUG) << "ClassName: " << message.className() << std::endl;
  // An empty class name is how the parse reports text that is not well-formed.
  if (message.className().empty()) {
    TraceStream(ERROR) << "CMessageFramer: dropping a message that is not well-formed XML" << std::endl;
    return;
  }
  if (m_recordHandler) {
    m_recordHandler(message, text);
  } else if (m_handler) {
    m_handler(std::string(message.className()), std::string(text));
  }
}
