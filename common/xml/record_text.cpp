/*
 * Parses a record text once with tinyxml2 and keeps its SerializableClass root for later reads.
 */
#include "common/xml/record_text.h"

namespace xmls {

RecordText::RecordText(std::string_view text) {
  if (m_document.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS) {
    // A failed parse leaves m_root null, so isRecord is false.
    m_root = m_document.FirstChildElement(kRecordRootName);
  }
}

std::string_view RecordText::className() const {
  const char* type = m_root != nullptr ? m_root->Attribute("Type") : nullptr;
  return type != nullptr ? type : std::string_view();
}

}  // namespace xmls
