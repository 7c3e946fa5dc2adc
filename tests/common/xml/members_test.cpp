/*
 * Tests how the typed members turn values into text and text into values. xInt holds 32 bits and
 * xTime_t holds 64. Both read an optional sign and leading decimal digits after whitespace, stop
 * at the first other character, clamp overflow to their limits and give zero when no digit starts
 * the text. xBool reads true only from true in any letter case.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "common/xml/members.h"

namespace {

using xmls::xBool;
using xmls::xInt;
using xmls::xString;
using xmls::xTime_t;

TEST(XmlMembers, DefaultsAndConstructorValuesAreTheirText) {
  EXPECT_EQ(xString().getText(), "");
  EXPECT_EQ(xString("abc").getText(), "abc");
  EXPECT_EQ(xInt().getText(), "0");
  EXPECT_EQ(xInt(-42).getText(), "-42");
  EXPECT_EQ(xTime_t().getText(), "0");
  // 9000000000 is past the 32-bit range, so xTime_t keeps all of it.
  EXPECT_EQ(xTime_t(9000000000LL).getText(), "9000000000");
  EXPECT_EQ(xBool(true).getText(), "true");
  EXPECT_EQ(xBool(false).getText(), "false");
}

TEST(XmlMembers, TypedSettersWriteTheTextForm) {
  xInt number;
  // The lowest value, whose magnitude has no positive 32-bit counterpart, writes with its sign.
  number.set(std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(number.getText(), "-2147483648");
  xTime_t time;
  time.set(-1);
  EXPECT_EQ(time.getText(), "-1");
  xBool flag(false);
  flag.set(true);
  EXPECT_EQ(flag.getText(), "true");
  flag.set(false);
  EXPECT_EQ(flag.getText(), "false");
  xString text;
  text.set("a<b");
  EXPECT_EQ(text.get(), "a<b");
}

TEST(XmlMembers, IntReadsLeadingDecimalAndZeroOtherwise) {
  const struct {
    const char* text;
    std::int32_t expected;
  } cases[] = {
      {"42", 42},
      {"   17", 17},
      {"\t\n-5", -5},
      {"+8", 8},
      {"12abc", 12},
      {"3.9", 3},
      {"abc", 0},
      {"", 0},
      {"- 4", 0},
      {"0x1F", 0},
      {"2147483647", 2147483647},
      {"99999999999", std::numeric_limits<std::int32_t>::max()},
      {"-99999999999", std::numeric_limits<std::int32_t>::min()},
  };
  // 3.9 stops at the dot for 3, and - 4 fails since the sign must touch a digit. 0x1F reads only
  // its 0, and 99999999999 clamps to the maximum.
  for (const auto& c : cases) {
    xInt member;
    member.setText(c.text);
    EXPECT_EQ(member.get(), c.expected) << "text \"" << c.text << "\"";
  }
}

TEST(XmlMembers, TimeReadsSixtyFourBitsAndZeroOtherwise) {
  const struct {
    const char* text;
    std::int64_t expected;
  } cases[] = {
      {"9000000000", 9000000000LL},
      {"  -7", -7},
      {"1700000000 seconds", 1700000000LL},
      {"x1", 0},
      {"", 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    xTime_t member;
    member.setText(c.text);
    EXPECT_EQ(member.get(), c.expected) << "text \"" << c.text << "\"";
  }
}

TEST(XmlMembers, BoolIsTrueOnlyForCaseInsensitiveTrue) {
  const struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"true", true}, {"True", true},  {"TRUE", true},   {"tRuE", true},
      {"1", false},   {"yes", false},  {"", false},      {"false", false},
      {" true", false}, {"true ", false}, {"truex", false}, {"tru", false},
  };
  for (const auto& c : cases) {
    // Starting from the opposite value makes a setText that changed nothing fail. Spaces around
    // true are not trimmed.
    xBool member(!c.expected);
    member.setText(c.text);
    EXPECT_EQ(member.get(), c.expected) << "text \"" << c.text << "\"";
  }
}

}  // namespace
