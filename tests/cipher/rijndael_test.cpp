/*
 * Tests clsRijndael at two levels: the block function with 16-, 24- and 32-byte blocks and keys,
 * checked against reference vectors read from a file, and EncryptData and DecryptData, the framing
 * the text cipher uses. Blocks and ComponentKey redo that framing by hand: a 4-byte little-endian
 * length, the message, zero padding to whole 32-byte blocks, each block enciphered alone under the
 * passphrase cut or zero-filled to 32 bytes. Further cases cover empty arguments, input that is
 * not whole blocks and length prefixes that do not fit.
 */
#include "cipher/rijndael.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using corvith::clsRijndael;

// Reads two digits at a time; an odd last digit is dropped, and a non-hex pair makes std::stoi
// throw.
Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Vector {
  std::size_t blockBits;
  std::size_t keyBits;
  Bytes key, plain, cipher;
};

// The file is tried under ZENTAVRIX_TESTDATA, then under the build-time CIPHER_TESTDATA_DIR; each
// line that is not empty or a '#' comment holds block bits, key bits and key, plain and cipher in
// hex. A missing file gives no vectors, which the count check reports.
std::vector<Vector> ReadVectors() {
  const char* folder = std::getenv("ZENTAVRIX_TESTDATA");
  std::ifstream file(std::string(folder ? folder : "") + "/rijndael-vectors.txt");
  if (!file) file.open(CIPHER_TESTDATA_DIR "/rijndael-vectors.txt");
  std::vector<Vector> vectors;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Vector v;
    std::string key, plain, cipher;
    fields >> v.blockBits >> v.keyBits >> key >> plain >> cipher;
    v.key = FromHex(key);
    v.plain = FromHex(plain);
    v.cipher = FromHex(cipher);
    vectors.push_back(v);
  }
  return vectors;
}

TEST(RijndaelBlock, MatchesTheReferenceVectorsBothWays) {
  const auto vectors = ReadVectors();
  ASSERT_EQ(vectors.size(), 3u) << "rijndael-vectors.txt not found";
  clsRijndael rijndael;
  for (const auto& v : vectors) {
    SCOPED_TRACE(std::to_string(v.blockBits) + "-bit block, " + std::to_string(v.keyBits) + "-bit key");
    ASSERT_EQ(v.key.size() * 8, v.keyBits);
    ASSERT_EQ(v.plain.size() * 8, v.blockBits);
    // The second argument is the block size in bytes, so the bit counts are divided by 8.
    ASSERT_TRUE(rijndael.SetKey(v.key, v.blockBits / 8));
    ASSERT_EQ(rijndael.BlockBytes(), v.plain.size());
    Bytes out(v.plain.size());
    rijndael.EncryptBlock(v.plain.data(), out.data());
    EXPECT_EQ(out, v.cipher);
    rijndael.DecryptBlock(v.cipher.data(), out.data());
    EXPECT_EQ(out, v.plain);
  }
}

// Input and output are the same buffer, so both directions must work in place.
TEST(RijndaelBlock, RoundTripsEveryBlockAndKeySizeInPlace) {
  clsRijndael rijndael;
  for (std::size_t blockBytes : {16u, 24u, 32u}) {
    for (std::size_t keyBytes : {16u, 24u, 32u}) {
      SCOPED_TRACE(std::to_string(blockBytes) + "/" + std::to_string(keyBytes));
      Bytes key(keyBytes), block(blockBytes);
      for (std::size_t i = 0; i < keyBytes; ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
      for (std::size_t i = 0; i < blockBytes; ++i) block[i] = static_cast<std::uint8_t>(255 - i);
      const Bytes original = block;
      ASSERT_TRUE(rijndael.SetKey(key, blockBytes));
      rijndael.EncryptBlock(block.data(), block.data());
      EXPECT_NE(block, original);
      rijndael.DecryptBlock(block.data(), block.data());
      EXPECT_EQ(block, original);
    }
  }
}

// Sizes must be 16, 24 or 32 bytes: keys of 20 or 0 bytes, a block of 20 and 64 for both are
// refused.
TEST(RijndaelBlock, RefusesSizesOtherThanFourSixOrEightWords) {
  clsRijndael rijndael;
  EXPECT_FALSE(rijndael.SetKey(Bytes(20), 32));
  EXPECT_FALSE(rijndael.SetKey(Bytes(0), 32));
  EXPECT_FALSE(rijndael.SetKey(Bytes(32), 20));
  EXPECT_FALSE(rijndael.SetKey(Bytes(64), 64));
}

enum class Direction { kEncipher, kDecipher };

// Runs bytes block by block through the block function under the component
// key, to see or forge the framing of EncryptData.
Bytes Blocks(Direction direction, const Bytes& bytes, const Bytes& key32) {
  // The block size is set to 32 bytes, so the loop steps by 32 and callers pass whole blocks.
  clsRijndael rijndael;
  EXPECT_TRUE(rijndael.SetKey(key32, 32));
  Bytes result(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 32) {
    if (direction == Direction::kEncipher) {
      rijndael.EncryptBlock(&bytes[i], &result[i]);
    } else {
      rijndael.DecryptBlock(&bytes[i], &result[i]);
    }
  }
  return result;
}

Bytes ComponentKey(const std::string& passphrase) {
  Bytes key = Text(passphrase);
  // resize both cuts a passphrase longer than 32 bytes and fills a shorter one with zeros.
  key.resize(32, 0);
  return key;
}

// 43 bytes plus the 4-byte length make 47, padded to 64: byte 0 is 43, bytes 1 to 3 are the
// length's upper zero bytes, bytes 4 to 46 the message, the rest zeros.
TEST(RijndaelData, FramesLengthMessageAndZeroPaddingInIndependentBlocks) {
  clsRijndael rijndael;
  const Bytes message = Text("The quick brown fox jumps over the lazy dog");  // 43 bytes
  const Bytes cipher = rijndael.EncryptData(message, Text("secret"));
  ASSERT_EQ(cipher.size(), 64u);

  Bytes expected(64, 0);
  expected[0] = 43;
  std::copy(message.begin(), message.end(), expected.begin() + 4);
  EXPECT_EQ(Blocks(Direction::kDecipher, cipher, ComponentKey("secret")), expected);
}

// With 60 bytes the first block holds the length and 28 'x', and the second holds 32 'x' alone, so
// enciphering 32 'x' by itself must reproduce it.
TEST(RijndaelData, EnciphersEachBlockOnItsOwn) {
  // Electronic codebook: no chaining, so stored texts decipher block by block.
  clsRijndael rijndael;
  const Bytes cipher = rijndael.EncryptData(Bytes(60, 'x'), Text("pw"));
  ASSERT_EQ(cipher.size(), 64u);
  const Bytes second(cipher.begin() + 32, cipher.end());
  EXPECT_EQ(Blocks(Direction::kEncipher, Bytes(32, 'x'), ComponentKey("pw")), second);
}

TEST(RijndaelData, KeyIsThePassphraseCutOrZeroFilledToThirtyTwoBytes) {
  clsRijndael rijndael;
  const Bytes message = Text("hello");
  const std::string first32 = "0123456789abcdefghijklmnopqrstuv";
  EXPECT_EQ(rijndael.EncryptData(message, Text(first32 + "tail one")),
            rijndael.EncryptData(message, Text(first32 + "other tail")));
  // "abc" zero-fills to the same 32-byte key as "abc" followed by two zeros.
  EXPECT_EQ(rijndael.EncryptData(message, Text("abc")), rijndael.EncryptData(message, Bytes{'a', 'b', 'c', 0, 0}));
  EXPECT_NE(rijndael.EncryptData(message, Text("abc")), rijndael.EncryptData(message, Text("abd")));
}

TEST(RijndaelData, RoundTripsAcrossBlockBoundaries) {
  clsRijndael rijndael;
  for (std::size_t n : {1u, 27u, 28u, 29u, 60u, 61u, 1000u}) {
    Bytes message(n);
    for (std::size_t i = 0; i < n; ++i) message[i] = static_cast<std::uint8_t>(i * 31);
    const Bytes cipher = rijndael.EncryptData(message, Text("pass"));
    // (n + 4 + 31) / 32 * 32 rounds length plus prefix up to whole blocks: 28 gives 32, 29 gives
    // 64, 1000 gives 1035 / 32 = 32 blocks, 1024 bytes.
    EXPECT_EQ(cipher.size(), (n + 4 + 31) / 32 * 32) << n;
    EXPECT_EQ(rijndael.DecryptData(cipher, Text("pass")), message) << n;
  }
}

TEST(RijndaelData, EmptyArgumentsGiveNothing) {
  clsRijndael rijndael;
  EXPECT_TRUE(rijndael.EncryptData({}, Text("pw")).empty());
  EXPECT_TRUE(rijndael.EncryptData(Text("msg"), {}).empty());
  const Bytes cipher = rijndael.EncryptData(Text("msg"), Text("pw"));
  EXPECT_TRUE(rijndael.DecryptData({}, Text("pw")).empty());
  EXPECT_TRUE(rijndael.DecryptData(cipher, {}).empty());
}

TEST(RijndaelData, RefusesInputThatIsNotWholeBlocks) {
  clsRijndael rijndael;
  const Bytes cipher = rijndael.EncryptData(Text("a message long enough for two blocks"), Text("pw"));
  ASSERT_EQ(cipher.size(), 64u);
  // 31, 33 and 63 are not multiples of 32.
  for (std::size_t size : {31u, 33u, 63u}) {
    EXPECT_TRUE(rijndael.DecryptData(Bytes(cipher.begin(), cipher.begin() + size), Text("pw")).empty()) << size;
  }
}

// The length must be at least 1 and at most the blocks' bytes less 4: one block allows 1 to 28,
// two allow up to 60; zero and values with high bits set are refused.
TEST(RijndaelData, RefusesALengthPrefixThatDoesNotFit) {
  struct Case {
    std::uint32_t length;
    std::size_t blocks;
    bool fits;
  };
  const Case cases[] = {
      {0, 1, false},          {1, 1, true},  {28, 1, true}, {29, 1, false},
      {60, 2, true},          {61, 2, false}, {0x80000000u, 1, false}, {0xFFFFFFFFu, 2, false},
  };
  clsRijndael rijndael;
  for (const auto& c : cases) {
    Bytes plain(32 * c.blocks, 'z');
    // Writes the length least significant byte first into bytes 0 to 3; the filler after them is
    // 'z', so a fitting length yields that many 'z'.
    for (int i = 0; i < 4; ++i) plain[i] = static_cast<std::uint8_t>(c.length >> (8 * i));
    const Bytes result = rijndael.DecryptData(Blocks(Direction::kEncipher, plain, ComponentKey("pw")), Text("pw"));
    if (c.fits) {
      EXPECT_EQ(result, Bytes(c.length, 'z')) << c.length;
    } else {
      EXPECT_TRUE(result.empty()) << c.length;
    }
  }
}

}  // namespace
