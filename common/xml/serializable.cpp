#include "common/xml/serializable.h"

#include <tinyxml2.h>

#include <memory>

#include "common/xml/record_text.h"
#include "common/xml/replace_all.h"

namespace xmls {
namespace {

// The text of a Member element, or null when it has none.
const char* memberValue(const tinyxml2::XMLElement& element) {
  const tinyxml2::XMLNode* first = element.FirstChild();
  const tinyxml2::XMLText* text = first != nullptr ? first->ToText() : nullptr;
  if (text == nullptr || text->Value() == nullptr || *text->Value() == '\0') {
    return nullptr;
  }
  return text->Value();
}

}  // namespace

void Serializable::addMember(const char* name, MemberBase* member) {
  if (member != nullptr) {
    m_members.emplace_back(name, member);
  }
}

void Serializable::addClass(const char* name, Serializable* record) {
  if (record != nullptr) {
    m_classes.emplace_back(name, record);
  }
}

void Serializable::addCollection(const char* name, CollectionBase* collection) {
  if (collection != nullptr) {
    collection->setName(name);
    m_collections.push_back(collection);
  }
}

// Streams straight into the printer rather than building a document first:
// the text is the same, without a tree to allocate and free.
std::string Serializable::toXML() const {
  tinyxml2::XMLPrinter printer;
  printer.OpenElement(kRecordRootName);
  printer.PushAttribute("Type", m_className.c_str());
  if (m_members.empty() && m_classes.empty() && m_collections.empty()) {
    // An element without content prints as "<SerializableClass .../>", and
    // receivers cut messages on the closing tag: empty text makes the
    // printer write that tag.
    printer.PushText("");
  }
  writeContents(printer);
  printer.CloseElement();
  std::string text(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
  // A reader turns every carriage return of the text into a line feed, so
  // one in a value would come back changed; as a character reference it
  // comes back as it was. The printer itself writes none.
  if (text.find('\r') != std::string::npos) text = ReplaceAll(text, "\r", "&#13;");
  return text;
}

void Serializable::writeContents(tinyxml2::XMLPrinter& printer) const {
  for (const auto& [name, member] : m_members) {
    printer.OpenElement("Member");
    printer.PushAttribute("Name", name.data());  // a literal, so terminated
    printer.PushText(member->getText().c_str());
    printer.CloseElement();
  }
  for (const auto& [name, record] : m_classes) {
    printer.OpenElement("Class");
    printer.PushAttribute("Name", name.data());
    printer.PushAttribute("Type", record->m_className.c_str());
    record->writeContents(printer);
    printer.CloseElement();
  }
  for (const CollectionBase* collection : m_collections) {
    printer.OpenElement("Collection");
    printer.PushAttribute("Name", collection->getName().c_str());
    for (std::size_t i = 0; i < collection->size(); ++i) {
      const Serializable& item = collection->elementAt(i);
      printer.OpenElement("Class");
      printer.PushAttribute("Type", item.m_className.c_str());
      item.writeContents(printer);
      printer.CloseElement();
    }
    printer.CloseElement();
  }
}

bool Serializable::fromXML(const std::string& text, CollectionReading collections) {
  return fromXML(RecordText(text), collections);
}

bool Serializable::fromXML(const RecordText& text, CollectionReading collections) {
  if (!text.isRecord() || !withinBounds(*text.m_root)) {
    return false;
  }
  if (collections == CollectionReading::Replace) {
    for (CollectionBase* collection : m_collections) {
      collection->clear();
    }
  }
  readElement(*text.m_root);
  return true;
}

// Walks the text as readElement would, counting instead of making records,
// so an oversized text costs no more than its parse.
bool Serializable::withinBounds(const tinyxml2::XMLElement& element) const {
  if (m_classes.empty() && m_collections.empty()) {
    return true;  // members alone are never out of bounds
  }
  for (const tinyxml2::XMLElement* child = element.FirstChildElement("Class"); child != nullptr;
       child = child->NextSiblingElement("Class")) {
    const char* name = child->Attribute("Name");
    for (const auto& [recordName, record] : m_classes) {
      if (name != nullptr && recordName == name && !record->withinBounds(*child)) {
        return false;
      }
    }
  }
  for (const CollectionBase* collection : m_collections) {
    std::size_t count = 0;
    std::unique_ptr<Serializable> shape;  // made once, only when there are elements to look into
    for (const tinyxml2::XMLElement* child = element.FirstChildElement("Collection"); child != nullptr;
         child = child->NextSiblingElement("Collection")) {
      const char* name = child->Attribute("Name");
      if (name == nullptr || collection->getName() != name) {
        continue;
      }
      for (const tinyxml2::XMLElement* item = child->FirstChildElement("Class"); item != nullptr;
           item = item->NextSiblingElement("Class")) {
        if (++count > collection->maxSize()) {
          return false;
        }
        if (!shape) {
          shape = collection->makeElement();
        }
        if (!shape->withinBounds(*item)) {
          return false;
        }
      }
    }
  }
  return true;
}

std::string Serializable::getXMLClassName(const std::string& text) {
  return std::string(RecordText(text).className());
}

// Elements without the attributes they need are skipped; an element
// without Type keeps the record's class name. One walk over the children:
// members, nested records and collections are distinct fields, so the order
// they are read in does not matter.
void Serializable::readElement(const tinyxml2::XMLElement& element) {
  if (const char* type = element.Attribute("Type")) {
    m_className = type;
  }
  std::size_t nextMember = 0;
  for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    const std::string_view kind = child->Name();
    if (kind == "Member") {
      readMember(*child, &nextMember);
    } else if (kind == "Class") {
      readClass(*child);
    } else if (kind == "Collection") {
      readCollection(*child);
    }
  }
}

// Texts list the members in the order they were registered, so the search
// starts after the member found last and usually ends at its first look.
void Serializable::readMember(const tinyxml2::XMLElement& element, std::size_t* nextMember) {
  const char* name = element.Attribute("Name");
  const char* value = memberValue(element);
  if (name == nullptr || value == nullptr) {
    return;
  }
  const std::string_view wanted = name;
  const std::size_t count = m_members.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = (*nextMember + i) % count;
    if (m_members[at].first == wanted) {
      m_members[at].second->setText(value);
      *nextMember = at + 1;
      return;
    }
  }
}

void Serializable::readClass(const tinyxml2::XMLElement& element) {
  const char* name = element.Attribute("Name");
  if (name == nullptr) {
    return;
  }
  for (const auto& [recordName, record] : m_classes) {
    if (recordName == name) {
      record->readElement(element);
    }
  }
}

void Serializable::readCollection(const tinyxml2::XMLElement& element) {
  const char* name = element.Attribute("Name");
  if (name == nullptr) {
    return;
  }
  for (CollectionBase* collection : m_collections) {
    if (collection->getName() != name) {
      continue;
    }
    for (const tinyxml2::XMLElement* item = element.FirstChildElement("Class"); item != nullptr;
         item = item->NextSiblingElement("Class")) {
      if (Serializable* record = collection->newElement()) {
        record->readElement(*item);
      }
    }
  }
}

bool Serializable::copyFrom(const Serializable& source) {
  if (source.m_className != m_className) {
    return false;
  }
  bool copied = true;
  for (const auto& [sourceName, sourceMember] : source.m_members) {
    for (const auto& [name, member] : m_members) {
      if (name == sourceName) {
        member->setText(sourceMember->getText());
      }
    }
  }
  for (const auto& [sourceName, sourceRecord] : source.m_classes) {
    for (const auto& [name, record] : m_classes) {
      if (name == sourceName && !record->copyFrom(*sourceRecord)) {
        copied = false;
      }
    }
  }
  for (const CollectionBase* sourceCollection : source.m_collections) {
    for (CollectionBase* collection : m_collections) {
      if (collection->getName() != sourceCollection->getName()) {
        continue;
      }
      // Counted up front: copying a record into itself appends to the very
      // collection being walked.
      const std::size_t count = sourceCollection->size();
      for (std::size_t i = 0; i < count; ++i) {
        Serializable* element = collection->newElement();
        if (element == nullptr || !element->copyFrom(sourceCollection->elementAt(i))) {
          copied = false;
          break;
        }
      }
    }
  }
  return copied;
}

void Serializable::replaceInValues(const std::string& search, const std::string& replacement) {
  if (search.empty()) {
    return;
  }
  for (const auto& [name, member] : m_members) {
    const std::string& text = member->getText();
    if (text.find(search) != std::string::npos) member->setText(ReplaceAll(text, search, replacement));
  }
  for (const auto& [name, record] : m_classes) {
    record->replaceInValues(search, replacement);
  }
  for (CollectionBase* collection : m_collections) {
    for (std::size_t i = 0; i < collection->size(); ++i) {
      collection->elementAt(i).replaceInValues(search, replacement);
    }
  }
}

}  // namespace xmls
