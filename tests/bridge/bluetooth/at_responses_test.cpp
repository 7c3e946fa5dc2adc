/*
 * Checks the AT parsers on single gateway lines, each reader giving a value only for its own kind
 * of line and well-formed text and an empty result otherwise, and the line reader that cuts a byte
 * stream, fed in arbitrary pieces, into whole lines.
 */
#include <gtest/gtest.h>

#include "bridge/bluetooth/at/at_line_reader.h"
#include "bridge/bluetooth/at/at_responses.h"

namespace {

TEST(AtResponses, ReadTheGatewaysLinesAndRejectOtherKinds) {
  EXPECT_EQ(at::ReadBrsf("+BRSF: 871"), 871u);
  EXPECT_FALSE(at::ReadBrsf("+BRSF: x"));
  EXPECT_FALSE(at::ReadBrsf("+CIND: 1"));

  const auto names = at::ReadIndicatorNames(R"(+CIND: ("call",(0,1)),("callsetup",(0-3)),("battchg",(0-5)))");
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"call", "callsetup", "battchg"}));
  EXPECT_EQ(at::ReadIndicatorValues("+CIND: 0,1,5"), (std::vector<int>{0, 1, 5}));
  // An empty field between commas makes the whole value list fail rather than giving a short list.
  EXPECT_FALSE(at::ReadIndicatorValues("+CIND: 0,,5"));

  const auto event = at::ReadIndicatorEvent("+CIEV: 2,1");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->index, 2);
  EXPECT_EQ(event->value, 1);
  // Indicator indexes count from 1, so index 0 is refused and never maps to the first name.
  EXPECT_FALSE(at::ReadIndicatorEvent("+CIEV: 0,1")) << "indexes start at 1";

  // A comma inside the quoted name does not split it.
  const auto id = at::ReadCallerId(R"(+CLIP: "+49301234",145,,,"Beispiel, Anna")");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->number, "+49301234");
  EXPECT_EQ(id->name, "Beispiel, Anna");
  // A caller line with only number and type still parses, and the name is then empty.
  EXPECT_EQ(at::ReadCallerId(R"(+CLIP: "0301234",129)")->name, "");

  EXPECT_EQ(at::ReadOperator(R"(+COPS: 0,0,"Zentanet")"), "Zentanet");
  EXPECT_FALSE(at::ReadOperator("+COPS: 0"));
}

TEST(AtLineReader, SplitsOnAnyLineEndAndDropsOverlongLinesWhole) {
  AtLineReader reader;
  std::vector<std::string> lines;
  const auto collect = [&](const std::string& line) { lines.push_back(line); };
  // The first feed ends inside "+CIEV: 1", so that line must wait for the rest in the next feed;
  // the leading empty line yields nothing.
  reader.Feed("\r\nOK\r\n+CIEV: 1", collect);
  reader.Feed(",1\nRING\r", collect);
  // The overlong run is dropped together with "tail", which continues it up to the next line end,
  // so no fragment of it comes out.
  reader.Feed(std::string(AtLineReader::kMaxLineBytes * 20, 'x'), collect);
  reader.Feed("tail\r\nERROR\r\n", collect);
  EXPECT_EQ(lines, (std::vector<std::string>{"OK", "+CIEV: 1,1", "RING", "ERROR"}));
}

}  // namespace
