#pragma once

// Cuts line-sharing messages out of a byte stream. A message is the whole
// XML text of one record and ends with its root's closing tag; there is no
// length prefix, so every receiver (service, agent, console) keeps one
// framer per connection and feeds it what it receives.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/xml/record_text.h"
#include "service/records/message_limit.h"

// The tag that ends every message.
inline constexpr std::string_view kMessageEndTag = "</SerializableClass>";

// Writes a message line by line, each prefixed "XMLMessage: ", when XML
// tracing is on. Used for both received and sent messages.
void TraceXmlMessageLines(std::string_view text);

// Reassembles messages of one connection. Not thread-safe: one framer per
// connection, fed in receive order by the thread that reads it.
class CMessageFramer {
 public:
  // Called for each complete message in stream order with the record's class
  // name and the message text (closing tag included). Runs on the thread
  // that calls Append.
  using MessageHandler = std::function<void(const std::string& className, const std::string& text)>;

  // The same with the message parsed already, so a receiver reads it into
  // its record (Serializable::fromXML(message)) without a second parse;
  // the class name is message.className(). Both live only for the call.
  using RecordHandler = std::function<void(const xmls::RecordText& message, std::string_view text)>;

  // Outside input is kept only this long without a complete message. A
  // message of up to kMaxMessageBytes passes: until its closing tag is in,
  // less than the whole of it is pending.
  static constexpr std::size_t kDefaultPendingLimit = kMaxMessageBytes;

  explicit CMessageFramer(MessageHandler handler, std::size_t pendingLimit = kDefaultPendingLimit);
  explicit CMessageFramer(RecordHandler handler, std::size_t pendingLimit = kDefaultPendingLimit);
  CMessageFramer(const CMessageFramer&) = delete;
  CMessageFramer& operator=(const CMessageFramer&) = delete;

  // Appends one received chunk, taken up to its first NUL byte, and hands
  // every message it completes to the handler. A message that is not
  // well-formed XML is logged and dropped; the next ones are unaffected.
  // When more than the pending limit remains without a closing tag, the
  // whole pending text is dropped with an ERROR trace and false is returned
  // (the peer is sending garbage or an endless message); otherwise true.
  bool Append(std::string_view chunk);
  bool Append(const char* data, std::size_t size) { return Append(std::string_view(data, size)); }

  // Bytes waiting for their closing tag.
  std::size_t PendingSize() const { return m_pending.size(); }

 private:
  void Deliver(std::string_view text);

  MessageHandler m_handler;  // at most one of the two is set
  RecordHandler m_recordHandler;
  std::size_t m_pendingLimit;
  std::string m_pending;
  // Where the search for the closing tag resumes, so a message arriving in
  // many chunks is scanned once rather than once per chunk.
  std::size_t m_searchFrom = 0;
};
