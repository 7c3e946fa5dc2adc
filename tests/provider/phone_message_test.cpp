/*
 * Tests the text side of the phone protocol. PhoneMessage parses and serialises flat JSON objects
 * that carry a string MESSAGETYPE. PhoneMessageFramer cuts a byte stream into single objects by
 * bracket depth, and envelopes are sealed and opened under a PIN. The framer keeps its depth and
 * buffered bytes across Feed calls, and the tests inspect both after a stream. Frame gathers what
 * a single Feed emits, so a test can tell which chunk completed a message.
 */
#include "provider/phone_message.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "provider/message_envelope.h"
#include "provider/phone_message_framer.h"

namespace {

using phone::ParseResult;
using phone::PhoneMessage;

std::vector<std::string> Frame(PhoneMessageFramer& framer, std::string_view chunk) {
  std::vector<std::string> messages;
  // Feed calls back once for each complete message the chunk finishes.
  framer.Feed(chunk, [&messages](const std::string& message) { messages.push_back(message); });
  return messages;
}

TEST(PhoneMessageTest, SerialisesWithTheLibraryDefaultLayoutInSetOrder) {
  PhoneMessage message(phone::kMakeCall);
  message.Set(phone::kDestinationAddress, "0301234");
  // The layout is exact: ": " after keys, ", " between members, and members in the order they were
  // set.
  EXPECT_EQ(message.Serialize(), R"({"MESSAGETYPE": "MAKECALL", "DESTINATIONADDRESS": "0301234"})");
}

TEST(PhoneMessageTest, ParseTellsTextFromMessages) {
  const struct {
    const char* text;
    ParseResult result;
  } cases[] = {
      {R"({"MESSAGETYPE": "LINESTATE_INFO", "LINESTATE": "IDLE"})", ParseResult::kOk},
      {"x", ParseResult::kNotJson},
      {R"({"MESSAGETYPE": )", ParseResult::kNotJson},
      {R"(["MESSAGETYPE"])", ParseResult::kNotMessage},
      {R"({"LINESTATE": "IDLE"})", ParseResult::kNotMessage},
      {R"({"MESSAGETYPE": 5})", ParseResult::kNotMessage},
  };
  for (const auto& c : cases) {
    PhoneMessage message;
    EXPECT_EQ(PhoneMessage::Parse(c.text, &message), c.result) << c.text;
  }
}

TEST(PhoneMessageTest, MembersThatAreNotStringsCountAsAbsent) {
  PhoneMessage message;
  ASSERT_EQ(PhoneMessage::Parse(R"({"MESSAGETYPE": "LINESTATE_INFO", "LINESTATE": 1, "CONTACTNAME": "Anna"})",
                                &message),
            ParseResult::kOk);
  EXPECT_EQ(message.Type(), "LINESTATE_INFO");
  // A member that is not a string is reported as absent rather than converted.
  EXPECT_EQ(message.Get(phone::kLineState), nullptr);
  ASSERT_NE(message.Get(phone::kContactName), nullptr);
  EXPECT_EQ(*message.Get(phone::kContactName), "Anna");
}

TEST(PhoneMessageFramerTest, CutsTwoObjectsInOneChunkAndDropsLineEnds) {
  PhoneMessageFramer framer;
  // Brackets inside the string value "{[x]}" do not change the depth, and the CR LF between the
  // objects is dropped.
  const auto messages = Frame(framer, "{\"A\": \"1\"}\r\n{\"B\": \"{[x]}\"}\r\n");
  EXPECT_EQ(messages, (std::vector<std::string>{R"({"A": "1"})", R"({"B": "{[x]}"})"}));
  EXPECT_EQ(framer.depth(), 0);
  EXPECT_EQ(framer.buffered(), 0u);
}

TEST(PhoneMessageFramerTest, ReassemblesAMessageFedOneByteAtATime) {
  PhoneMessageFramer framer;
  const std::string text = "{\"MESSAGETYPE\": \"LINESTATE_INFO\",\n\t\"LINESTATE\": \"IDLE\"}";
  std::vector<std::string> messages;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto got = Frame(framer, text.substr(i, 1));
    // Only the final byte may complete the message; any earlier output means the framer cut it
    // short.
    EXPECT_TRUE(got.empty() || i + 1 == text.size()) << "message ended early at byte " << i;
    messages.insert(messages.end(), got.begin(), got.end());
  }
  // The newline and tab between the members are gone, so the framed text differs from the bytes
  // fed in.
  EXPECT_EQ(messages, (std::vector<std::string>{R"({"MESSAGETYPE": "LINESTATE_INFO","LINESTATE": "IDLE"})"}));
}

TEST(PhoneMessageFramerTest, AByteBetweenMessagesBecomesAMessageOfItsOwn) {
  PhoneMessageFramer framer;
  // The space between the objects is emitted at depth zero as a message of its own, which Parse
  // would reject.
  EXPECT_EQ(Frame(framer, "{} {}"), (std::vector<std::string>{"{}", " ", "{}"}));
}

TEST(PhoneMessageFramerTest, DiscardsAnOversizedMessageAndGoesOnAfterIt) {
  PhoneMessageFramer framer;
  // kMaxMessageSize bytes of payload plus the wrapper exceed the bound, so the whole object is
  // dropped.
  const std::string huge = "{\"A\": \"" + std::string(PhoneMessageFramer::kMaxMessageSize, 'x') + "\"}";
  EXPECT_TRUE(Frame(framer, huge).empty());
  // The framer never holds more than the bound while it discards the object.
  EXPECT_LE(framer.buffered(), PhoneMessageFramer::kMaxMessageSize);
  EXPECT_EQ(Frame(framer, R"({"B": "2"})"), (std::vector<std::string>{R"({"B": "2"})"}));
}

TEST(PhoneMessageFramerTest, DropsNulBytesLikeLineEnds) {
  using namespace std::string_literals;
  PhoneMessageFramer framer;
  // The `s` literal keeps the embedded NUL bytes in the string; they are dropped both between
  // objects and inside one.
  EXPECT_EQ(Frame(framer, "{\"A\": \"1\"}\0{\"B\"\0: \"2\"}\0"s),
            (std::vector<std::string>{R"({"A": "1"})", R"({"B": "2"})"}));
}

// Garbage of far more unbalanced brackets than a message can hold must not
// push the depth past the bound (it would overflow at 2^31), and framing
// recovers once brackets up to the bound balance it again.
TEST(PhoneMessageFramerTest, BracketDepthStaysWithinTheMessageBound) {
  constexpr std::size_t kBound = PhoneMessageFramer::kMaxMessageSize;
  // ']' opens in reverse and drives the depth negative, which is why its magnitude is checked with
  // abs.
  for (const auto& [open, close] : {std::pair{'{', '}'}, std::pair{']', '['}}) {
    SCOPED_TRACE(open);
    PhoneMessageFramer framer;
    // Eight floods of 1 << 20 brackets each give 8 MiB of a single bracket.
    const std::string flood(1 << 20, open);
    for (int i = 0; i < 8; ++i) Frame(framer, flood);
    EXPECT_LE(std::abs(framer.depth()), static_cast<int>(kBound));
    // kBound closing brackets bring the depth back to zero without emitting anything.
    EXPECT_TRUE(Frame(framer, std::string(kBound, close)).empty());
    EXPECT_EQ(framer.depth(), 0);
    EXPECT_EQ(Frame(framer, R"({"B": "2"})"), (std::vector<std::string>{R"({"B": "2"})"}));
  }
}

TEST(MessageEnvelopeTest, SealedContentOpensWithThePinAndCarriesBase64SaltAndIv) {
  AESEncrypter sender;
  AESEncrypter receiver;
  const std::string content = R"({"MESSAGETYPE": "KEEPALIVE"})";
  const auto envelope = phone::SealMessage(sender, "0815", content);
  ASSERT_TRUE(envelope);
  PhoneMessage parsed;
  ASSERT_EQ(PhoneMessage::Parse(*envelope, &parsed), ParseResult::kOk);
  EXPECT_EQ(parsed.Type(), "ENCRYPTEDMESSAGE");
  const std::string iv = *parsed.Get(phone::kIv);
  const std::string salt = *parsed.Get(phone::kSalt);
  const std::string data = *parsed.Get(phone::kEncryptedData);
  // Base64 arithmetic: 24 characters ending "==" carry 16 bytes of IV, and 12 characters ending in
  // a single "=" carry 8 bytes of salt.
  EXPECT_EQ(iv.size(), 24u);
  EXPECT_TRUE(iv.ends_with("=="));
  EXPECT_EQ(salt.size(), 12u);
  EXPECT_TRUE(salt.ends_with("=") && !salt.ends_with("=="));

  EXPECT_EQ(phone::OpenEnvelope(receiver, "0815", data, iv, salt), content);
  // Line breaks inside the Base64 texts do not matter.
  EXPECT_EQ(phone::OpenEnvelope(receiver, "0815", data.substr(0, 10) + "\r\n" + data.substr(10), iv, salt), content);
  // A salt that does not decode gives a wrong key. Its padding still comes
  // out valid about once in 256 tries, so the content is what must not open.
  EXPECT_NE(phone::OpenEnvelope(receiver, "0815", data, iv, "not base64"), content);
  // An IV of "AAAA" decodes to only 3 bytes, and the envelope then does not open at all.
  EXPECT_FALSE(phone::OpenEnvelope(receiver, "0815", data, "AAAA", salt));
}

TEST(MessageEnvelopeTest, IdenticalContentGivesDifferentEnvelopes) {
  AESEncrypter sender;
  const auto first = phone::SealMessage(sender, "0815", R"({"MESSAGETYPE": "KEEPALIVE"})");
  const auto second = phone::SealMessage(sender, "0815", R"({"MESSAGETYPE": "KEEPALIVE"})");
  ASSERT_TRUE(first && second);
  // Sealing the same content twice gives different envelopes, so sealing is not deterministic.
  EXPECT_NE(*first, *second);
}

TEST(MessageEnvelopeTest, ContentBeyondTheCipherBuffersIsRefused) {
  AESEncrypter sender;
  AESEncrypter receiver;
  // 2047 bytes still pad into the 2048-byte ciphertext buffer, 2048 do not.
  EXPECT_TRUE(phone::SealMessage(sender, "1", std::string(2047, 'a')));
  EXPECT_FALSE(phone::SealMessage(sender, "1", std::string(2048, 'a')));

  // What opens must fit 1023 bytes and its terminator.
  for (std::size_t size : {std::size_t{1023}, std::size_t{1024}}) {
    const auto envelope = phone::SealMessage(sender, "1", std::string(size, 'b'));
    ASSERT_TRUE(envelope);
    PhoneMessage parsed;
    ASSERT_EQ(PhoneMessage::Parse(*envelope, &parsed), ParseResult::kOk);
    const auto opened = phone::OpenEnvelope(receiver, "1", *parsed.Get(phone::kEncryptedData),
                                            *parsed.Get(phone::kIv), *parsed.Get(phone::kSalt));
    // 1024 bytes seal, but they do not open; 1023 is the largest content that comes back.
    EXPECT_EQ(opened.has_value(), size == 1023) << size;
  }
}

}  // namespace
