/*
 * Checks how an outgoing line is chosen among candidates, each given as an id, a name and a
 * comma-separated list of routing prefixes. ChooseOutgoingLine returns an index into the list, or
 * none for an empty list. It also rewrites the number in place by cutting off a leading "#"
 * selector, and it asks for the default line through the function passed to it. FindDefaultLine
 * picks the first line whose name contains the given text.
 */
#include "service/tapi/outgoing_line_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(OutgoingLineChoice, ChoosesBySelectorSmartRoutingDefaultAndroidLineOrFirst) {
  const OutgoingLineCandidate plain0{0, "Desk 0", ""};
  const OutgoingLineCandidate routed1{1, "Desk 1", "0123"};
  const OutgoingLineCandidate blanks1{1, "Desk 1", " 99 ,  0123 , 7"};
  const OutgoingLineCandidate routedShort2{2, "Desk 2", "01"};
  const OutgoingLineCandidate plain3{3, "Desk 3", ""};
  const OutgoingLineCandidate android4{4, "Zentavrix Quorvanta - Pixel", ""};
  const OutgoingLineCandidate android5{5, "Zentavrix Quorvanta - Other", ""};
  const OutgoingLineCandidate notPrefix6{6, "My Zentavrix Quorvanta - X", ""};
  struct Case {
    const char* name;
    std::vector<OutgoingLineCandidate> lines;
    std::string number;
    std::optional<std::size_t> defaultLine;
    std::optional<std::size_t> chosen;
    std::string dialled;
  };
  // The cases show this order of choice: a routing prefix of the cut number, longest first; then
  // the selector's id; then the default line; then a name starting with "Zentavrix Quorvanta - ";
  // then index 0. For example, "#030123456" has the selector 03, is cut to 0123456, and with no
  // routing match goes to id 3 at index 1. The selector is the two characters after "#", read like
  // atoi, so "#7x555" gives 7 and "555".
  const Case cases[] = {
      {"selector without a routing match", {plain0, plain3}, "#030123456", std::nullopt, 1, "0123456"},
      {"routing beats the selector", {plain0, routed1, plain3}, "#030123456", std::nullopt, 1, "0123456"},
      {"blanks around commas", {plain0, blanks1}, "0123456", std::nullopt, 1, "0123456"},
      {"longest piece wins", {routedShort2, routed1}, "0123456", std::nullopt, 1, "0123456"},
      {"equal pieces: first line", {routed1, {7, "Desk 7", "0123"}}, "0123456", std::nullopt, 0, "0123456"},
      {"selector read like atoi", {plain0, {7, "Desk 7", ""}}, "#7x555", std::nullopt, 1, "555"},
      {"selector naming no line is still removed", {plain0, plain3}, "#42555", std::nullopt, 0, "555"},
      {"last line with the selected id wins", {plain3, {3, "Desk 3b", ""}}, "#03555", std::nullopt, 1, "555"},
      {"two characters are no selector", {plain0, plain3}, "#0", std::nullopt, 0, "#0"},
      {"default line before the Android line", {plain0, android4, plain3}, "555", 2, 2, "555"},
      {"Android line without a default",
       {plain0, notPrefix6, android4, android5},
       "555",
       std::nullopt,
       2,
       "555"},
      {"no default and no Android line: the first", {plain3, plain0}, "555", std::nullopt, 0, "555"},
      {"no lines at all", {}, "555", std::nullopt, std::nullopt, "555"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string number = c.number;
    EXPECT_EQ(ChooseOutgoingLine(c.lines, number, [&] { return c.defaultLine; }), c.chosen);
    EXPECT_EQ(number, c.dialled);
  }
}

TEST(OutgoingLineChoice, DefaultLineIsTheFirstWhoseNameContainsTheDefaultName) {
  const std::vector<OutgoingLineCandidate> lines{{0, "Desk A", ""}, {1, "Pocket B", ""}, {2, "Pocket C", ""}};
  EXPECT_EQ(FindDefaultLine(lines, "Pocket"), 1u);
  EXPECT_EQ(FindDefaultLine(lines, "C"), 2u);
  // An empty name is contained in every name, so the first line is the default.
  EXPECT_EQ(FindDefaultLine(lines, ""), 0u);
  EXPECT_EQ(FindDefaultLine(lines, "Fax"), std::nullopt);
}

}  // namespace
