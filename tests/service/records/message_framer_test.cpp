/*
 * Tests CMessageFramer, which collects text chunks and hands each complete message, ended by
 * kMessageEndTag, to a callback. The fixture's callback records the class name and text in
 * m_received, so each test appends chunks and then checks what was delivered and what PendingSize
 * reports. The cases cover several messages in one chunk, messages split across chunks or inside
 * the closing tag, NUL bytes, malformed messages, and the bound on unfinished text, which by
 * default lets one mebibyte wait.
 */
#include "service/records/message_framer.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "service/records/call_action_info.h"
#include "service/records/call_state_info.h"
#include "service/records/keep_alive_request_info.h"

namespace {

using Received = std::vector<std::pair<std::string, std::string>>;

class MessageFramerTest : public ::testing::Test {
 protected:
  // The callback captures this, so a framer made here must not outlive the fixture.
  CMessageFramer MakeFramer(std::size_t limit = CMessageFramer::kDefaultPendingLimit) {
    return CMessageFramer([this](const std::string& className,
                                 const std::string& text) { m_received.emplace_back(className, text); },
                          limit);
  }

  static std::string ActionText(const std::string& callId) {
    CCallActionInfo action;
    action.CallID.set(callId);
    action.CallAction.set(CCallAction::CALLACTION_HOLD);
    // toXML text ends with a line feed after the closing tag, which the PendingSize checks count
    // on.
    return action.toXML();
  }

  Received m_received;
};

TEST_F(MessageFramerTest, DeliversTwoMessagesOfOneChunkInOrder) {
  CMessageFramer framer = MakeFramer();
  std::string first = ActionText("first");
  std::string second = CKeepAliveRequestInfo().toXML();

  // Append returns true while the pending text stays within the bound.
  EXPECT_TRUE(framer.Append(first + second));

  ASSERT_EQ(m_received.size(), 2u);
  EXPECT_EQ(m_received[0].first, "CCallActionInfo");
  CCallActionInfo read;
  ASSERT_TRUE(read.fromXML(m_received[0].second));
  EXPECT_EQ(read.CallID.get(), "first");
  EXPECT_EQ(m_received[1].first, "CKeepAliveRequestInfo");
  // The line feed that ended the first message is all that is left.
  EXPECT_EQ(framer.PendingSize(), 1u);
}

TEST_F(MessageFramerTest, DeliversAMessageSplitOverThreeChunksOnceAfterTheLast) {
  CMessageFramer framer = MakeFramer();
  std::string text = ActionText("split");
  // For a text of length L the chunks are [0, L/3), [L/3, 2L/3) and the rest, which also takes the
  // remainder of the division.
  std::size_t third = text.size() / 3;

  framer.Append(text.substr(0, third));
  framer.Append(text.substr(third, third));
  EXPECT_TRUE(m_received.empty());
  framer.Append(text.substr(2 * third));

  ASSERT_EQ(m_received.size(), 1u);
  // The delivered text ends at the closing tag; the trailing line feed is not part of it.
  EXPECT_EQ(m_received[0].second, text.substr(0, text.rfind(kMessageEndTag) + kMessageEndTag.size()));
}

TEST_F(MessageFramerTest, ChunkEndingInsideTheClosingTagWaitsForTheRest) {
  CMessageFramer framer = MakeFramer();
  std::string text = ActionText("tag");
  // rfind finds the root's closing tag, and 7 characters in cuts it after "</Seria".
  std::size_t cut = text.rfind(kMessageEndTag) + 7;  // "</Seria" | "lizableClass>"

  framer.Append(text.substr(0, cut));
  EXPECT_TRUE(m_received.empty());
  framer.Append(text.substr(cut));

  ASSERT_EQ(m_received.size(), 1u);
  EXPECT_EQ(m_received[0].first, "CCallActionInfo");
}

TEST_F(MessageFramerTest, ChunkIsTakenUpToItsFirstNulByte) {
  CMessageFramer framer = MakeFramer();
  std::string text = ActionText("nul");
  // Append with a pointer and a length stops at the first NUL, so nothing after it is buffered.
  std::string chunk = text + std::string(1, '\0') + "garbage after the terminator";

  framer.Append(chunk.data(), chunk.size());

  ASSERT_EQ(m_received.size(), 1u);
  EXPECT_EQ(framer.PendingSize(), 1u);  // only the line feed
}

TEST_F(MessageFramerTest, MalformedMessageIsDroppedAndTheNextOneStillArrives) {
  CMessageFramer framer = MakeFramer();
  // The member closes with the wrong tag, so this text ends with a closing root tag but does not
  // parse.
  std::string broken =
      "<SerializableClass Type=\"CCallActionInfo\"><Member Name=\"CallID\">x</Other>"
      "</SerializableClass>";

  // Both come in one chunk; the broken message is delivered to no one.
  framer.Append(broken + ActionText("after"));

  ASSERT_EQ(m_received.size(), 1u);
  CCallActionInfo read;
  ASSERT_TRUE(read.fromXML(m_received[0].second));
  EXPECT_EQ(read.CallID.get(), "after");
}

TEST_F(MessageFramerTest, PendingTextBeyondTheBoundIsDroppedAndLaterMessagesStillArrive) {
  constexpr std::size_t kLimit = 4096;
  CMessageFramer framer = MakeFramer(kLimit);
  // About 2,090 bytes, within 4096; the next 2,048 bytes push the pending text past the limit.
  std::string endless = "<SerializableClass Type=\"CCallActionInfo\">" + std::string(kLimit / 2, 'x');

  EXPECT_TRUE(framer.Append(endless));
  EXPECT_FALSE(framer.Append(std::string(kLimit / 2, 'y')));
  // Going over the bound discards everything pending, not just the excess.
  EXPECT_EQ(framer.PendingSize(), 0u);

  framer.Append(ActionText("recovered"));
  ASSERT_EQ(m_received.size(), 1u);
  CCallActionInfo read;
  ASSERT_TRUE(read.fromXML(m_received[0].second));
  EXPECT_EQ(read.CallID.get(), "recovered");
}

TEST_F(MessageFramerTest, DefaultBoundKeepsAMebibyteOfAnUnfinishedMessage) {
  CMessageFramer framer = MakeFramer();
  std::string chunk(64 * 1024, 'z');
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(framer.Append(chunk)) << "chunk " << i;
  }
  // 16 chunks of 64 KiB make exactly 1,048,576 bytes, still accepted; one byte more exceeds the
  // bound.
  EXPECT_FALSE(framer.Append("z"));
  EXPECT_EQ(framer.PendingSize(), 0u);
}

// Every sender may send messages of up to kMaxMessageBytes: such a message
// passes however it is cut, even after the line feed of the one before.
TEST_F(MessageFramerTest, AMessageOfTheGreatestLengthPassesWhereverItIsCut) {
  CMessageFramer framer = MakeFramer();
  CCallStateInfo state;
  // The size with an empty name, so padding by the difference makes the text exactly
  // kMaxMessageBytes long.
  const std::size_t empty = state.toXML().size();
  state.CallerIDName.set(std::string(kMaxMessageBytes - empty, 'n'));
  const std::string text = state.toXML();
  ASSERT_EQ(text.size(), kMaxMessageBytes);

  // The keep-alive is delivered at once but leaves its line feed pending ahead of the large
  // message.
  ASSERT_TRUE(framer.Append(CKeepAliveRequestInfo().toXML()));
  // All but the last character of the closing tag and the line feed.
  const std::size_t held = text.size() - 2;
  for (std::size_t at = 0; at < held; at += 64 * 1024) {
    ASSERT_TRUE(framer.Append(text.substr(at, std::min<std::size_t>(64 * 1024, held - at)))) << at;
  }
  ASSERT_TRUE(framer.Append(text.substr(held)));
  ASSERT_EQ(m_received.size(), 2u);
  EXPECT_EQ(m_received[1].first, "CCallStateInfo");
}

TEST_F(MessageFramerTest, CompleteMessageLargerThanTheBoundIsDelivered) {
  // The bound limits text without a closing tag, not the size of a message.
  CMessageFramer framer = MakeFramer(1024);
  CCallStateInfo state;
  // 4000 characters exceed the 1024 bound, but the whole text, closing tag included, comes in one
  // Append.
  state.CallerIDName.set(std::string(4000, 'n'));

  EXPECT_TRUE(framer.Append(state.toXML()));

  ASSERT_EQ(m_received.size(), 1u);
  EXPECT_EQ(m_received[0].first, "CCallStateInfo");
}

// Receivers take each message parsed once and read it into their record
// from that parse; a message that is not well-formed never reaches them.
TEST_F(MessageFramerTest, RecordHandlerReadsEachMessageFromTheFramersParse) {
  std::vector<std::string> callIds;
  std::vector<std::string> texts;
  // This constructor hands the handler the framer's parsed RecordText together with the exact text
  // of the message.
  CMessageFramer framer([&](const xmls::RecordText& message, std::string_view text) {
    EXPECT_EQ(message.className(), "CCallActionInfo");
    CCallActionInfo read;
    ASSERT_TRUE(read.fromXML(message));
    callIds.push_back(read.CallID.get());
    texts.emplace_back(text);
  });
  const std::string first = ActionText("first");
  const std::string broken =
      "<SerializableClass Type=\"CCallActionInfo\"><Member Name=\"CallID\">x</Other></SerializableClass>";
  const std::string second = ActionText("second");
  const std::string stream = first + broken + second;

  // Cut in two inside the second message's closing tag.
  const std::size_t cut = stream.rfind(kMessageEndTag) + 5;
  framer.Append(stream.substr(0, cut));
  framer.Append(stream.substr(cut));

  // The broken message between them reaches the handler neither as a record nor as text.
  EXPECT_EQ(callIds, (std::vector<std::string>{"first", "second"}));
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], first.substr(0, first.rfind(kMessageEndTag) + kMessageEndTag.size()));
}

}  // namespace
