/*
 * Checks that FixedText<8> holds up to seven characters and reports whether an assignment fit
 * whole. It keeps embedded NULs, stays terminated after each case, and replaces an earlier longer
 * value without leaving its tail.
 */
#include "common/fixed_text.h"

#include <string>
#include <type_traits>

#include <gtest/gtest.h>

namespace {

TEST(FixedTextTest, HoldsWhatFitsAndCutsTheRest) {
  struct Case {
    std::string given;
    std::string held;
    bool whole;
  };
  for (const Case& c : {Case{"", "", true}, Case{"abc", "abc", true}, Case{"abcdefg", "abcdefg", true},
                        Case{"abcdefgh", "abcdefg", false}, Case{std::string("a\0b", 3), std::string("a\0b", 3), true}}) {
    FixedText<8> text;
    // Assigning a longer value first shows that a shorter later value does not keep the earlier
    // tail.
    text.Assign("previous longer");
    EXPECT_EQ(text.Assign(c.given), c.whole) << c.given;
    EXPECT_EQ(text.Str(), c.held);
    EXPECT_EQ(text.View().size(), c.held.size());
    EXPECT_EQ(text.CStr()[c.held.size()], '\0') << "terminated for the system calls";
    EXPECT_EQ(text.Empty(), c.held.empty());
  }
}

// One of the eight bytes is kept for the terminator.
static_assert(FixedText<8>::Capacity() == 7);
// Even at 4096 bytes there is no destructor to run.
static_assert(std::is_trivially_destructible_v<FixedText<4096>>);

}  // namespace
