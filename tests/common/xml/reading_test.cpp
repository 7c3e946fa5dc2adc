/*
 * Tests fromXML. Member, nested record and collection names match case-sensitively, and unknown or
 * nameless elements are skipped. Empty or missing members keep their values, and each read appends
 * to collections. The Type attributes of the root and of its elements become class names. Text
 * that is not one well-formed SerializableClass root makes fromXML return false and leaves the
 * record as it was. RecordText parses a text once so that it can be read into several records.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/xml/record_text.h"
#include "test_records.h"

namespace {

using xmls::Serializable;
using xmltest::CLine;

TEST(XmlReading, EmptyOrMissingMembersKeepTheirValues) {
  CLine line;
  line.LineName.set("kept");
  // An empty element and a self-closing one both count as empty, so the set value and the true
  // default survive.
  ASSERT_TRUE(line.fromXML(
      "<SerializableClass Type=\"CLine\">"
      "<Member Name=\"LineName\"></Member>"
      "<Member Name=\"Enabled\"/>"
      "<Member Name=\"Port\">7</Member>"
      "</SerializableClass>"));
  EXPECT_EQ(line.LineName.get(), "kept");
  EXPECT_TRUE(line.Enabled.get()) << "an empty xBool keeps its default true";
  EXPECT_EQ(line.Port.get(), 7);
  // Updated is absent from the text and keeps its zero.
  EXPECT_EQ(line.Updated.get(), 0);
}

TEST(XmlReading, RoundTripOfDefaultsKeepsDefaults) {
  CLine written;
  written.LineName.set("");
  CLine read;
  read.Enabled.set(true);
  // The written text carries an empty LineName and Enabled true, so read ends as a default record
  // and writes the same text.
  ASSERT_TRUE(read.fromXML(written.toXML()));
  EXPECT_TRUE(read.Enabled.get());
  EXPECT_EQ(read.toXML(), written.toXML());
}

TEST(XmlReading, NamesMatchCaseSensitivelyAndUnknownOnesAreIgnored) {
  CLine line;
  ASSERT_TRUE(line.fromXML(
      "<SerializableClass Type=\"CLine\">"
      "<Member Name=\"linename\">lower</Member>"
      "<Member Name=\"Unknown\">x</Member>"
      "<Class Name=\"ruleset\" Type=\"CRuleSet\"><Member Name=\"Prefix\">9</Member></Class>"
      "<Collection Name=\"rules\"><Class Type=\"CRule\"/></Collection>"
      "<Other Name=\"LineName\">other</Other>"
      "</SerializableClass>"));
  // linename, ruleset, rules and the Other element match nothing, so all three fields stay at
  // their defaults.
  EXPECT_EQ(line.LineName.get(), "");
  EXPECT_EQ(line.RuleSet.Prefix.get(), "");
  EXPECT_EQ(line.Rules.size(), 0u);
}

TEST(XmlReading, OrderOfElementKindsInTheInputDoesNotMatter) {
  CLine line;
  ASSERT_TRUE(line.fromXML(
      "<SerializableClass Type=\"CLine\">"
      "<Collection Name=\"Rules\"><Class Type=\"CRule\"><Member Name=\"Pattern\">p</Member></Class></Collection>"
      "<Class Name=\"RuleSet\" Type=\"CRuleSet\"><Member Name=\"Prefix\">0</Member></Class>"
      "<Member Name=\"LineName\">Office</Member>"
      "</SerializableClass>"));
  EXPECT_EQ(line.LineName.get(), "Office");
  EXPECT_EQ(line.RuleSet.Prefix.get(), "0");
  ASSERT_EQ(line.Rules.size(), 1u);
  EXPECT_EQ(line.Rules.at(0).Pattern.get(), "p");
}

TEST(XmlReading, ReadingTwiceAppendsToCollections) {
  CLine written;
  xmltest::addRule(written, "first", "1");
  xmltest::addRule(written, "second", "2");
  const std::string text = written.toXML();

  CLine read;
  ASSERT_TRUE(read.fromXML(text));
  ASSERT_TRUE(read.fromXML(text));
  // Each read appends the text's two rules, giving 2 + 2 = 4 in text order.
  ASSERT_EQ(read.Rules.size(), 4u);
  EXPECT_EQ(read.Rules.at(0).Pattern.get(), "first");
  EXPECT_EQ(read.Rules.at(1).Pattern.get(), "second");
  EXPECT_EQ(read.Rules.at(2).Pattern.get(), "first");
  EXPECT_EQ(read.Rules.at(3).Pattern.get(), "second");

  read.Rules.clear();
  ASSERT_TRUE(read.fromXML(text));
  // After clear, the same read gives just the two rules again.
  EXPECT_EQ(read.Rules.size(), 2u);
}

TEST(XmlReading, DocumentTypesBecomeClassNames) {
  CLine line;
  ASSERT_TRUE(line.fromXML(
      "<SerializableClass Type=\"COther\">"
      "<Class Name=\"RuleSet\" Type=\"CForeignSet\"/>"
      "<Collection Name=\"Rules\"><Class Type=\"CForeignRule\"/></Collection>"
      "</SerializableClass>"));
  // Even under the wrong name the record takes COther, which later stops copyFrom between it and a
  // CLine.
  EXPECT_EQ(line.getClassName(), "COther");
  EXPECT_EQ(line.RuleSet.getClassName(), "CForeignSet");
  ASSERT_EQ(line.Rules.size(), 1u);
  EXPECT_EQ(line.Rules.at(0).getClassName(), "CForeignRule");
}

TEST(XmlReading, TextWithoutARecordLeavesTheRecordUnchanged) {
  const char* inputs[] = {
      "",
      "   \n",
      "not xml at all",
      "<SerializableClass Type=\"CLine\"><Member Name=\"LineName\">x</Member>",
      "<SerializableClass Type=\"CLine\"><Member Name=\"LineName\">x</Mem></SerializableClass>",
      "<Record Type=\"CLine\"><Member Name=\"LineName\">x</Member></Record>",
      "<Outer><SerializableClass Type=\"CLine\"><Member Name=\"LineName\">x</Member></SerializableClass></Outer>",
      "</SerializableClass>",
  };
  for (const char* input : inputs) {
    CLine line;
    xmltest::fillLine(line);
    const std::string before = line.toXML();
    // The inputs lack the closing root, close the wrong tag, use another root name or nest the
    // root in another element.
    EXPECT_FALSE(line.fromXML(input)) << input;
    // Comparing the whole text shows that no field changed, not even partly.
    EXPECT_EQ(line.toXML(), before) << input;
    EXPECT_EQ(Serializable::getXMLClassName(input), "") << input;
  }
}

TEST(XmlReading, ElementsWithoutTheirAttributesAreSkipped) {
  CLine line;
  xmltest::fillLine(line);
  // Nameless Member, Class and Collection elements are skipped, and the root without Type is still
  // read.
  ASSERT_TRUE(line.fromXML(
      "<SerializableClass>"
      "<Member>nameless</Member>"
      "<Member Name=\"Port\"><Nested/>5</Member>"
      "<Class Type=\"CRuleSet\"><Member Name=\"Prefix\">nameless</Member></Class>"
      "<Collection><Class Type=\"CRule\"/></Collection>"
      "<Collection Name=\"Rules\"><Class><Member Name=\"Pattern\">typeless</Member></Class></Collection>"
      "<Member Name=\"LineName\">read</Member>"
      "</SerializableClass>"));
  EXPECT_EQ(line.getClassName(), "CLine") << "a root without Type keeps the class name";
  EXPECT_EQ(line.LineName.get(), "read");
  EXPECT_EQ(line.Port.get(), 2000) << "content that does not start with text changes nothing";
  EXPECT_EQ(line.RuleSet.Prefix.get(), "0");
  // The collection holds fillLine's rule plus the typeless one; the nameless Collection added
  // nothing.
  ASSERT_EQ(line.Rules.size(), 2u);
  // The typeless element keeps the name its CRule constructor set.
  EXPECT_EQ(line.Rules.at(1).getClassName(), "CRule");
  EXPECT_EQ(line.Rules.at(1).Pattern.get(), "typeless");
  // getXMLClassName gives an empty name for a root without Type, though fromXML reads such a root.
  EXPECT_EQ(Serializable::getXMLClassName("<SerializableClass><Member Name=\"A\">1</Member></SerializableClass>"), "");
}

// Members usually come in the order they were registered, and reading looks
// for the next one first; any other order reads the same, and a member named
// twice keeps its last value.
TEST(XmlReading, MembersInAnyOrderAndRepeatedOnesAreRead) {
  CLine line;
  ASSERT_TRUE(line.fromXML(
      "<SerializableClass Type=\"CLine\">"
      "<Member Name=\"Updated\">42</Member>"
      "<Member Name=\"Port\">7</Member>"
      "<Member Name=\"LineName\">first</Member>"
      "<Member Name=\"Enabled\">false</Member>"
      "<Member Name=\"LineName\">last</Member>"
      "<Member Name=\"Port\">8</Member>"
      "</SerializableClass>"));
  // LineName and Port appear twice, and each keeps its later value.
  EXPECT_EQ(line.LineName.get(), "last");
  EXPECT_EQ(line.Port.get(), 8);
  EXPECT_FALSE(line.Enabled.get());
  EXPECT_EQ(line.Updated.get(), 42);
}

// A receiver parses a message once to learn its class and then reads it,
// into as many records as it likes.
TEST(XmlReading, ParsedTextReadsIntoSeveralRecords) {
  CLine written;
  xmltest::fillLine(written);
  // The text is parsed once here, and each fromXML below reads from the same parse.
  const xmls::RecordText parsed(written.toXML());
  ASSERT_TRUE(parsed.isRecord());
  EXPECT_EQ(parsed.className(), "CLine");
  for (int i = 0; i < 2; ++i) {
    CLine read;
    ASSERT_TRUE(read.fromXML(parsed));
    EXPECT_EQ(read.toXML(), written.toXML());
  }

  const xmls::RecordText broken("<SerializableClass Type=\"CLine\"><Member Name=\"LineName\">x</Mem>");
  EXPECT_FALSE(broken.isRecord());
  // A broken text parses to no record and no class name.
  EXPECT_EQ(broken.className(), "");
  CLine untouched;
  EXPECT_FALSE(untouched.fromXML(broken));
}

}  // namespace
