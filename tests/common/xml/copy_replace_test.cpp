/*
 * Tests copyFrom and replaceInValues on the shared test records. copyFrom overwrites members and
 * nested records and appends copies of the source's elements after the target's own. It copies
 * nothing when the two class names differ. A failed element ends that collection's copy while the
 * other fields still copy, and the call then returns false. replaceInValues replaces text in
 * member values, nested records and elements, case-sensitively and without scanning what it
 * inserted.
 */
#include <gtest/gtest.h>

#include <string>

#include "test_records.h"

namespace {

using xmltest::CLine;
using xmltest::CRule;

TEST(XmlCopy, CopiesValuesNestedRecordsAndAppendsElements) {
  CLine source;
  xmltest::fillLine(source);
  xmltest::addRule(source, "b", "2");

  CLine target;
  xmltest::addRule(target, "kept", "0");
  ASSERT_TRUE(target.copyFrom(source));

  EXPECT_EQ(target.LineName.get(), "Office");
  EXPECT_EQ(target.Port.get(), 2000);
  EXPECT_FALSE(target.Enabled.get());
  EXPECT_EQ(target.Updated.get(), 1700000000);
  EXPECT_EQ(target.RuleSet.Prefix.get(), "0");
  // The target's own rule comes first, then the two rules that fillLine and addRule put in the
  // source.
  ASSERT_EQ(target.Rules.size(), 3u);
  EXPECT_EQ(target.Rules.at(0).Pattern.get(), "kept");
  EXPECT_EQ(target.Rules.at(1).Pattern.get(), "^49");
  EXPECT_EQ(target.Rules.at(2).Replacement.get(), "2");
  EXPECT_EQ(source.Rules.size(), 2u);
}

TEST(XmlCopy, RecordReadAsAnotherTypeNoLongerCopiesEitherWay) {
  CLine renamed;
  ASSERT_TRUE(renamed.fromXML(
      "<SerializableClass Type=\"COther\"><Member Name=\"LineName\">other</Member></SerializableClass>"));
  ASSERT_EQ(renamed.getClassName(), "COther");

  CLine line;
  line.LineName.set("mine");
  // The names CLine and COther differ, so neither direction copies a field.
  EXPECT_FALSE(line.copyFrom(renamed));
  EXPECT_EQ(line.LineName.get(), "mine");
  EXPECT_FALSE(renamed.copyFrom(line));
  EXPECT_EQ(renamed.LineName.get(), "other");
}

TEST(XmlCopy, FailedElementStopsThatCollectionButNotTheRest) {
  CLine source;
  ASSERT_TRUE(source.fromXML(
      "<SerializableClass Type=\"CLine\">"
      "<Member Name=\"LineName\">Office</Member>"
      "<Collection Name=\"Rules\">"
      "<Class Type=\"CRule\"><Member Name=\"Pattern\">first</Member></Class>"
      "<Class Type=\"CForeign\"><Member Name=\"Pattern\">foreign</Member></Class>"
      "<Class Type=\"CRule\"><Member Name=\"Pattern\">third</Member></Class>"
      "</Collection></SerializableClass>"));

  CLine target;
  // The CForeign element is read as a CRule named CForeign. Its copy fails and leaves an empty
  // element, and the third element is never appended.
  EXPECT_FALSE(target.copyFrom(source));
  EXPECT_EQ(target.LineName.get(), "Office");
  ASSERT_EQ(target.Rules.size(), 2u) << "the third element is not copied";
  EXPECT_EQ(target.Rules.at(0).Pattern.get(), "first");
  EXPECT_EQ(target.Rules.at(1).Pattern.get(), "") << "the failed element stays empty";
}

TEST(XmlCopy, FailedNestedRecordDoesNotStopTheOtherFields) {
  CLine source;
  ASSERT_TRUE(source.fromXML(
      "<SerializableClass Type=\"CLine\">"
      "<Class Name=\"RuleSet\" Type=\"CForeignSet\"><Member Name=\"Prefix\">9</Member></Class>"
      "<Collection Name=\"Rules\"><Class Type=\"CRule\"><Member Name=\"Pattern\">p</Member></Class></Collection>"
      "<Member Name=\"Port\">5</Member>"
      "</SerializableClass>"));
  CLine target;
  // RuleSet was read under the name CForeignSet, so only its copy fails.
  EXPECT_FALSE(target.copyFrom(source));
  EXPECT_EQ(target.RuleSet.Prefix.get(), "");
  EXPECT_EQ(target.Port.get(), 5);
  ASSERT_EQ(target.Rules.size(), 1u);
  EXPECT_EQ(target.Rules.at(0).Pattern.get(), "p");
}

TEST(XmlCopy, CopyIntoItselfDuplicatesElementsOnce) {
  CLine line;
  xmltest::addRule(line, "a", "1");
  xmltest::addRule(line, "b", "2");
  // Copying into itself appends each of the two rules once, giving 2 + 2 = 4, rather than also
  // copying the appended ones.
  ASSERT_TRUE(line.copyFrom(line));
  ASSERT_EQ(line.Rules.size(), 4u);
  EXPECT_EQ(line.Rules.at(3).Pattern.get(), "b");
}

TEST(XmlReplace, FillsPlaceholderInMembersNestedRecordsAndElements) {
  CLine line;
  line.LineName.set("0{citycode}");
  line.Port.set(7);
  line.RuleSet.Prefix.set("0{citycode}");
  xmltest::addRule(line, "^{citycode}", "0{citycode}");
  xmltest::addRule(line, "{CITYCODE}", "{citycode}{citycode}");

  line.replaceInValues("{citycode}", "30");

  EXPECT_EQ(line.LineName.get(), "030");
  EXPECT_EQ(line.Port.get(), 7);
  EXPECT_EQ(line.RuleSet.Prefix.get(), "030");
  EXPECT_EQ(line.Rules.at(0).Pattern.get(), "^30");
  EXPECT_EQ(line.Rules.at(0).Replacement.get(), "030");
  EXPECT_EQ(line.Rules.at(1).Pattern.get(), "{CITYCODE}") << "matching is case-sensitive";
  // Both occurrences are replaced, so {citycode}{citycode} becomes 3030.
  EXPECT_EQ(line.Rules.at(1).Replacement.get(), "3030");
}

TEST(XmlReplace, InsertedTextIsNotScannedAgain) {
  const struct {
    const char* value;
    const char* search;
    const char* replacement;
    const char* expected;
  } cases[] = {
      {"aXa", "a", "aa", "aaXaa"},
      {"{c}", "{c}", "({c})", "({c})"},
      {"aaa", "aa", "b", "ba"},
      {"abab", "ab", "", ""},
      {"abc", "", "x", "abc"},
      {"", "a", "b", ""},
  };
  // Replacement runs left to right. In aaa the first aa becomes b and the last a is left, giving
  // ba. An empty search text changes nothing. aXa with a replaced by aa gives aaXaa, because
  // inserted text is not searched again.
  for (const auto& c : cases) {
    CRule rule;
    rule.Pattern.set(c.value);
    rule.replaceInValues(c.search, c.replacement);
    EXPECT_EQ(rule.Pattern.get(), c.expected) << c.value << " / " << c.search << " -> " << c.replacement;
  }
}

}  // namespace
