/*
 * Tests the text toXML writes and how it reads back. The root SerializableClass element carries
 * the class name as Type and holds members, then nested records, then collections, each level
 * indented four more spaces; a record with no fields is one line. Values holding markup, quotes or
 * line breaks must read back unchanged without the root's closing tag showing up early, and
 * getXMLClassName reads the root Type. Static asserts check that records and collections cannot be
 * copied or moved.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "test_records.h"

namespace {

using xmltest::CEmpty;
using xmltest::CLine;

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The next search starts one past the last hit, so overlapping matches are counted too.
  for (std::size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) {
    ++count;
  }
  return count;
}

void expectEndsWithClosingRootOnce(const std::string& text) {
  const std::string closing = "</SerializableClass>\n";
  // Guards the substr below, whose start would wrap for a text shorter than the tag.
  ASSERT_GE(text.size(), closing.size());
  EXPECT_EQ(text.substr(text.size() - closing.size()), closing) << text;
  // A value holding the closing tag must not appear as that tag in the text.
  EXPECT_EQ(countOf(text, "</SerializableClass>"), 1u) << text;
}

TEST(XmlDocument, WritesMembersThenNestedRecordsThenCollectionsIndented) {
  CLine line;
  xmltest::fillLine(line);
  xmltest::addRule(line, "", "{citycode}");

  // Members come in the order CLine registered them, and an empty Pattern writes its two tags with
  // nothing between them.
  EXPECT_EQ(line.toXML(),
            "<SerializableClass Type=\"CLine\">\n"
            "    <Member Name=\"LineName\">Office</Member>\n"
            "    <Member Name=\"Port\">2000</Member>\n"
            "    <Member Name=\"Enabled\">false</Member>\n"
            "    <Member Name=\"Updated\">1700000000</Member>\n"
            "    <Class Name=\"RuleSet\" Type=\"CRuleSet\">\n"
            "        <Member Name=\"Prefix\">0</Member>\n"
            "    </Class>\n"
            "    <Collection Name=\"Rules\">\n"
            "        <Class Type=\"CRule\">\n"
            "            <Member Name=\"Pattern\">^49</Member>\n"
            "            <Member Name=\"Replacement\">0</Member>\n"
            "        </Class>\n"
            "        <Class Type=\"CRule\">\n"
            "            <Member Name=\"Pattern\"></Member>\n"
            "            <Member Name=\"Replacement\">{citycode}</Member>\n"
            "        </Class>\n"
            "    </Collection>\n"
            "</SerializableClass>\n");
}

TEST(XmlDocument, RecordWithoutFieldsStillWritesTheClosingRootTag) {
  CEmpty empty;
  EXPECT_EQ(empty.getClassName(), "CEmpty");
  // With no fields, no line break falls between the root's tags.
  EXPECT_EQ(empty.toXML(), "<SerializableClass Type=\"CEmpty\"></SerializableClass>\n");
}

TEST(XmlDocument, ClosingRootTagAppearsOnlyAtTheEndWhateverTheValues) {
  CLine line;
  expectEndsWithClosingRootOnce(line.toXML());

  line.LineName.set("</SerializableClass>");
  line.RuleSet.Prefix.set("<SerializableClass Type=\"X\"></SerializableClass>");
  xmltest::addRule(line, "</SerializableClass>\n", "x");
  expectEndsWithClosingRootOnce(line.toXML());
}

TEST(XmlDocument, MarkupInValuesRoundTripsUnchanged) {
  const std::string tricky[] = {
      "a<b>c&d",
      "\"quoted\" and 'single'",
      "&amp; is not an entity here",
      "<Member Name=\"Port\">7</Member>",
      "  leading and trailing  ",
      "carriage\rreturn\r\nand line\nfeed",
      "{countrycode}",
  };
  for (const std::string& value : tricky) {
    CLine written;
    written.LineName.set(value);
    written.RuleSet.Prefix.set(value);
    xmltest::addRule(written, value, value);
    const std::string text = written.toXML();

    CLine read;
    ASSERT_TRUE(read.fromXML(text)) << text;
    EXPECT_EQ(read.LineName.get(), value);
    EXPECT_EQ(read.RuleSet.Prefix.get(), value);
    ASSERT_EQ(read.Rules.size(), 1u);
    EXPECT_EQ(read.Rules.at(0).Pattern.get(), value);
    EXPECT_EQ(read.Rules.at(0).Replacement.get(), value);
    // One tricky value is Port's own member markup, which must stay text inside LineName.
    EXPECT_EQ(read.Port.get(), 0) << "a value must not leak into another member";
    // Writing what was read gives the same text again, so the written form is stable.
    EXPECT_EQ(read.toXML(), text);
  }
}

TEST(XmlDocument, ClassNameIsReadBackFromTheText) {
  CLine line;
  EXPECT_EQ(xmls::Serializable::getXMLClassName(line.toXML()), "CLine");
  EXPECT_EQ(xmls::Serializable::getXMLClassName(CEmpty().toXML()), "CEmpty");
  // After stream framing the previous message's line feed leads the text.
  EXPECT_EQ(xmls::Serializable::getXMLClassName("\n" + line.toXML()), "CLine");
}

// Registries point into the record, so a copy would write through the
// original's fields.
static_assert(!std::is_copy_constructible_v<xmls::Serializable>);
static_assert(!std::is_copy_assignable_v<CLine>);
static_assert(!std::is_move_constructible_v<CLine>);
static_assert(!std::is_copy_constructible_v<xmls::Collection<xmltest::CRule>>);

}  // namespace
