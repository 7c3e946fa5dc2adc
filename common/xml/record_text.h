#pragma once

// A record text parsed once: its class name is known at once and it can be
// read into records without being parsed again. A receiver that must know
// the class of a message before it picks the record to read it into parses
// each message once this way instead of twice.

#include <string_view>

#include <tinyxml2.h>

namespace xmls {

class Serializable;

// The root element of every record text.
inline constexpr const char* kRecordRootName = "SerializableClass";

class RecordText {
public:
  // Parses `text`; the parse keeps a copy, so the text need not outlive
  // this object. Used by one thread at a time.
  explicit RecordText(std::string_view text);
  RecordText(const RecordText&) = delete;
  RecordText& operator=(const RecordText&) = delete;

  // Whether the text parsed and has a SerializableClass root.
  bool isRecord() const { return m_root != nullptr; }

  // The Type of the SerializableClass root; "" when the text is no record or
  // its root has no Type.
  std::string_view className() const;

private:
  friend class Serializable;

  tinyxml2::XMLDocument m_document;
  const tinyxml2::XMLElement* m_root = nullptr;  // in m_document; null when no record
};

}  // namespace xmls
