#pragma once

// Records that write themselves to one XML text and read themselves back.
//
// A record class derives from Serializable, keeps its fields as member
// objects and registers each of them once in its constructor:
//
//   class CExample : public xmls::Serializable {
//   public:
//     CExample() {
//       setClassName("CExample");
//       addMember("LineName", &LineName);
//       addCollection("Rules", &Rules);
//     }
//     xmls::xString LineName;
//     xmls::Collection<CRule> Rules;
//   };
//
// The text has the root element SerializableClass (attribute Type = class
// name) holding Member, Class and Collection elements, and always ends with
// "</SerializableClass>\n", which the line-sharing protocol uses to cut
// messages from a stream. A record is used by one thread at a time.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/xml/collection.h"
#include "common/xml/members.h"

namespace tinyxml2 {
class XMLElement;
class XMLPrinter;
}  // namespace tinyxml2

namespace xmls {

class RecordText;

class Serializable {
public:
  Serializable() = default;
  // Registered collections are fields of the derived record; they have
  // already cleared themselves when this runs, so nothing is touched here.
  virtual ~Serializable() = default;

  // Registries hold pointers into the record itself, so a copy would point
  // into the original. Use copyFrom() to copy values.
  Serializable(const Serializable&) = delete;
  Serializable& operator=(const Serializable&) = delete;

  // "Serializable" until the derived constructor names its class; reading
  // XML overwrites it with the document's Type.
  const std::string& getClassName() const { return m_className; }

  // The record as one XML text.
  std::string toXML() const;

  // What reading does with the elements already in this record's own
  // collections: keep them and append, or replace them by the text's.
  enum class CollectionReading { Append, Replace };

  // Reads a text written by toXML() into this record: matching members take
  // the document's values (empty ones keep theirs), nested records are read
  // recursively and collection elements are appended (or, with Replace,
  // this record's own collections hold only the text's elements). Returns
  // false, leaving the record unchanged, when the text does not parse, has
  // no SerializableClass root, or brings any collection, nested ones
  // included, more elements than its maxSize(): such a text is refused
  // before a single element is made.
  bool fromXML(const std::string& text, CollectionReading collections = CollectionReading::Append);

  // The same from a text parsed already (common/xml/record_text.h), which
  // may be read into any number of records.
  bool fromXML(const RecordText& text, CollectionReading collections = CollectionReading::Append);

  // The Type of the text's SerializableClass root, or "" when the text does
  // not parse or has no such root.
  static std::string getXMLClassName(const std::string& text);

  // Copies the values of a record of the same class into this one,
  // appending to collections. Returns false when the class names differ
  // (nothing is copied) or when a nested record or collection element could
  // not be copied (the rest is copied as far as it goes).
  bool copyFrom(const Serializable& source);

  // Replaces every occurrence of search in every value, nested records and
  // collection elements included. Inserted text is not scanned again; an
  // empty search changes nothing.
  void replaceInValues(const std::string& search, const std::string& replacement);

protected:
  // Registration, from the derived constructor only and once per field,
  // each name at most once per record. Names are string literals: they are
  // not copied. The registered objects are fields of the derived record:
  // they are not owned here and must live as long as this record. Null is
  // ignored.
  void setClassName(std::string className) { m_className = std::move(className); }
  void addMember(const char* name, MemberBase* member);
  void addClass(const char* name, Serializable* record);
  void addCollection(const char* name, CollectionBase* collection);

private:
  void writeContents(tinyxml2::XMLPrinter& printer) const;
  void readElement(const tinyxml2::XMLElement& element);
  void readMember(const tinyxml2::XMLElement& element, std::size_t* nextMember);
  void readClass(const tinyxml2::XMLElement& element);
  void readCollection(const tinyxml2::XMLElement& element);
  bool withinBounds(const tinyxml2::XMLElement& element) const;

  std::string m_className = "Serializable";
  std::vector<std::pair<std::string_view, MemberBase*>> m_members;
  std::vector<std::pair<std::string_view, Serializable*>> m_classes;
  std::vector<CollectionBase*> m_collections;  // each holds its own name
};

}  // namespace xmls
