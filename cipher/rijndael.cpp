/*
 * Implements the Rijndael block cipher with table-driven rounds, plus a length-prefixed message
 * framing on top of it. BuildTables fills the GF(2^8) logarithm tables, both S-boxes, the round
 * constants and the combined round tables. SetKey then expands the encryption round keys and the
 * equivalent-inverse round keys, and builds the ShiftRows column maps; both block directions run
 * through Rounds. EncryptData and DecryptData build the tables, derive a 32-byte key from the
 * passphrase, process every 32-byte block in place and wipe the key afterwards. A key must be set,
 * with tables built, before any block call.
 */
#include "cipher/rijndael.h"

#include <algorithm>
#include <limits>
#include <string.h>

namespace corvith {

namespace {

// Multiplies by 2 in GF(2^8) reduced by 0x11b; for example 0x80 becomes 0x100 ^ 0x1b, cast to
// 0x1b.
std::uint8_t XTime(std::uint8_t a) {
  return static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0x00));
}

// Left rotation of a byte; n must be 1..7 (only 1..4 are used). Example: 0x81 rotated by 1 gives
// 0x03.
std::uint8_t RotateByte(std::uint8_t a, int n) {
  return static_cast<std::uint8_t>((a << n) | (a >> (8 - n)));
}

// bits must be 1..31, because a shift by 32 is undefined; callers pass 8, 16 or 24.
std::uint32_t RotateWord(std::uint32_t w, int bits) {
  return (w << bits) | (w >> (32 - bits));
}

// Little-endian, so state row r sits in byte r: bytes 01 02 03 04 give 0x04030201.
std::uint32_t LoadWord(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void StoreWord(std::uint32_t w, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>(w);
  p[1] = static_cast<std::uint8_t>(w >> 8);
  p[2] = static_cast<std::uint8_t>(w >> 16);
  p[3] = static_cast<std::uint8_t>(w >> 24);
}

// Takes byte number row (0..3) of w, which is state row row of that column.
std::uint8_t Byte(std::uint32_t w, int row) { return static_cast<std::uint8_t>(w >> (8 * row)); }

constexpr std::size_t kLengthPrefixBytes = 4;

}  // namespace

// Tables come first, and ForgetKey leaves m_Nb at 0, meaning no key is set.
clsRijndael::clsRijndael() {
  BuildTables();
  ForgetKey();
}

clsRijndael::~clsRijndael() { ForgetKey(); }

void clsRijndael::BuildTables() {
  // a ^ XTime(a) is a*3, so m_alog[i] = 3^i; since 3 generates all 255 nonzero elements,
  // m_alog[255] wraps back to 1.
  m_alog[0] = 1;
  for (int i = 1; i < 256; ++i) {
    m_alog[i] = static_cast<std::uint8_t>(m_alog[i - 1] ^ XTime(m_alog[i - 1]));
  }
  m_log[0] = 0;
  // Stops at 254 so m_log[1] stays 0 and is not overwritten by i=255; m_log[0] is meaningless, and
  // mul guards it.
  for (int i = 0; i < 255; ++i) m_log[m_alog[i]] = static_cast<std::uint8_t>(i);

  auto mul = [this](std::uint8_t a, std::uint8_t b) -> std::uint8_t {
    if (a == 0 || b == 0) return 0;
    return m_alog[(m_log[a] + m_log[b]) % 255];
  };

  for (int x = 0; x < 256; ++x) {
    // The inverse is 3^(255 - log x); for x=1, log is 0 and the index is 255 % 255 = 0, giving 1.
    // Zero maps to zero by convention.
    const std::uint8_t inverse = x == 0 ? 0 : m_alog[(255 - m_log[x]) % 255];
    // The S-box affine step: the inverse XOR four of its left rotations XOR 0x63; x=0 gives 0x63.
    const std::uint8_t s = static_cast<std::uint8_t>(inverse ^ RotateByte(inverse, 1) ^ RotateByte(inverse, 2) ^
                                                     RotateByte(inverse, 3) ^ RotateByte(inverse, 4) ^ 0x63);
    m_sbox[x] = s;
    // The S-box is a permutation, so every m_sboxInv entry is written exactly once.
    m_sboxInv[s] = static_cast<std::uint8_t>(x);
  }

  m_rcon[0] = 1;
  // Successive doublings 1, 2, 4, ..., 0x80, 0x1b, 0x36. The largest index used is for nb=8 with
  // nk=4: 119/4 - 1 = 28, within the 30 entries.
  for (int i = 1; i < kRoundConstants; ++i) m_rcon[i] = XTime(m_rcon[i - 1]);

  for (int x = 0; x < 256; ++x) {
    const std::uint8_t s = m_sbox[x];
    // Column 0 of MixColumns (2 1 1 3) and of InvMixColumns (e 9 d b).
    const std::uint32_t te = static_cast<std::uint32_t>(mul(2, s)) | static_cast<std::uint32_t>(s) << 8 |
                             static_cast<std::uint32_t>(s) << 16 | static_cast<std::uint32_t>(mul(3, s)) << 24;
    const std::uint8_t si = m_sboxInv[x];
    // Inverse S-box output times the InvMixColumns column (e, 9, d, b), row r in byte r.
    const std::uint32_t td = static_cast<std::uint32_t>(mul(0x0e, si)) | static_cast<std::uint32_t>(mul(0x09, si)) << 8 |
                             static_cast<std::uint32_t>(mul(0x0d, si)) << 16 |
                             static_cast<std::uint32_t>(mul(0x0b, si)) << 24;
    m_te[0][x] = te;
    m_td[0][x] = td;
    // Row r's table is row 0's rotated left by 8r, so an input byte from row r lands in the right
    // output rows. For row 1, byte 0 becomes 3s and byte 1 becomes 2s, matching MixColumns.
    for (int row = 1; row < 4; ++row) {
      m_te[row][x] = RotateWord(te, 8 * row);
      m_td[row][x] = RotateWord(td, 8 * row);
    }
  }
}

void clsRijndael::ForgetKey() {
  // explicit_bzero keeps the wipe from being removed as a dead store. The zero counts make
  // BlockBytes() return 0.
  explicit_bzero(m_ek, sizeof m_ek);
  explicit_bzero(m_dk, sizeof m_dk);
  m_Nb = m_Nk = m_Nr = 0;
}

bool clsRijndael::SetKey(std::span<const std::uint8_t> key, std::size_t blockBytes) {
  auto validWords = [](std::size_t bytes) { return bytes == 16 || bytes == 24 || bytes == 32; };
  // Clears first, so a rejected size leaves no earlier key behind.
  ForgetKey();
  if (!validWords(key.size()) || !validWords(blockBytes)) return false;

  const int nb = static_cast<int>(blockBytes / 4);
  const int nk = static_cast<int>(key.size() / 4);
  // 16-byte block and key give 10 rounds; either size at 32 bytes gives 14.
  const int nr = std::max(nb, nk) + 6;
  // One round key of nb words for the initial AddRoundKey and for each round; for nb=nk=8 that is
  // 8*15 = 120, the array size.
  const int total = nb * (nr + 1);

  for (int i = 0; i < nk; ++i) m_ek[i] = LoadWord(&key[4 * i]);
  auto subWord = [this](std::uint32_t w) {
    return static_cast<std::uint32_t>(m_sbox[Byte(w, 0)]) | static_cast<std::uint32_t>(m_sbox[Byte(w, 1)]) << 8 |
           static_cast<std::uint32_t>(m_sbox[Byte(w, 2)]) << 16 | static_cast<std::uint32_t>(m_sbox[Byte(w, 3)]) << 24;
  };
  // In the standard schedule, each nk-th word gets RotWord, SubWord and a round constant; for nk=8
  // the middle word (i % 8 == 4) also gets SubWord.
  for (int i = nk; i < total; ++i) {
    std::uint32_t temp = m_ek[i - 1];
    // The uint8 round constant widens into byte 0, which is row 0, as Rijndael requires.
    if (i % nk == 0) {
      // RotWord moves byte 1 to byte 0: a right rotation with row r in byte r.
      temp = subWord(RotateWord(temp, 24)) ^ m_rcon[i / nk - 1];
    } else if (nk > 6 && i % nk == 4) {
      temp = subWord(temp);
    }
    m_ek[i] = m_ek[i - nk] ^ temp;
  }

  // Equivalent inverse cipher: round keys in reverse order, the middle ones
  // passed through InvMixColumns (the S-box lookup cancels the table's InvSubBytes).
  for (int round = 0; round <= nr; ++round) {
    for (int j = 0; j < nb; ++j) {
      std::uint32_t w = m_ek[(nr - round) * nb + j];
      if (round != 0 && round != nr) {
        // m_td applies InvSubBytes before InvMixColumns; feeding it m_sbox of each byte cancels
        // the inverse S-box and leaves only InvMixColumns of w.
        w = m_td[0][m_sbox[Byte(w, 0)]] ^ m_td[1][m_sbox[Byte(w, 1)]] ^ m_td[2][m_sbox[Byte(w, 2)]] ^
            m_td[3][m_sbox[Byte(w, 3)]];
      }
      m_dk[round * nb + j] = w;
    }
  }

  m_Nb = nb;
  m_Nk = nk;
  m_Nr = nr;
  // ShiftRows offsets per row are 0,1,2,3 for 4- and 6-word blocks and 0,1,3,4 for 8-word blocks.
  const int shift[4] = {0, 1, nb == 8 ? 3 : 2, nb == 8 ? 4 : 3};
  for (int row = 0; row < 4; ++row) {
    for (int j = 0; j < nb; ++j) {
      // The encryption row takes the byte from column j+shift; decryption uses j-shift, with nb
      // added to stay non-negative. For nb=4, row 1, j=0: decryption reads column 3.
      m_encColumn[row][j] = static_cast<std::uint8_t>((j + shift[row]) % nb);
      m_decColumn[row][j] = static_cast<std::uint8_t>((j + nb - shift[row]) % nb);
    }
  }
  return true;
}

void clsRijndael::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
  // The encryption direction: forward round keys, forward tables, the S-box for the last round and
  // the encryption column map.
  Rounds(m_ek, m_te, m_sbox, m_encColumn, in, out);
}

// The equivalent inverse cipher has the shape of the cipher itself, so one
// round function serves both directions.
void clsRijndael::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
  Rounds(m_dk, m_td, m_sboxInv, m_decColumn, in, out);
}

void clsRijndael::Rounds(const std::uint32_t* roundKeys, const std::uint32_t (&table)[4][256],
                         const std::uint8_t (&lastSbox)[256], const std::uint8_t (&column)[4][kMaxWords],
                         const std::uint8_t* in, std::uint8_t* out) const {
  const int nb = m_Nb;
  std::uint32_t s[kMaxWords];
  std::uint32_t t[kMaxWords];
  const auto& c = column;
  // Initial AddRoundKey with round key 0.
  for (int j = 0; j < nb; ++j) s[j] = LoadWord(in + 4 * j) ^ roundKeys[j];
  // Rounds 1..nr-1 use the combined tables; the last round has no MixColumns and is handled below.
  for (int round = 1; round < m_Nr; ++round) {
    const std::uint32_t* rk = roundKeys + round * nb;
    for (int j = 0; j < nb; ++j) {
      // Row 0 has shift 0, so it reads column j directly without c[0].
      t[j] = table[0][Byte(s[j], 0)] ^ table[1][Byte(s[c[1][j]], 1)] ^ table[2][Byte(s[c[2][j]], 2)] ^
             table[3][Byte(s[c[3][j]], 3)] ^ rk[j];
    }
    // The new state goes to t and is copied back, because each column reads other columns of s
    // that must not be overwritten yet.
    std::copy(t, t + nb, s);
  }
  // Final round: only the substitution table, ShiftRows and the last round key.
  const std::uint32_t* rk = roundKeys + m_Nr * nb;
  for (int j = 0; j < nb; ++j) {
    t[j] = (static_cast<std::uint32_t>(lastSbox[Byte(s[j], 0)]) |
            static_cast<std::uint32_t>(lastSbox[Byte(s[c[1][j]], 1)]) << 8 |
            static_cast<std::uint32_t>(lastSbox[Byte(s[c[2][j]], 2)]) << 16 |
            static_cast<std::uint32_t>(lastSbox[Byte(s[c[3][j]], 3)]) << 24) ^
           rk[j];
  }
  // All of in was read at the first AddRoundKey, so out may alias in.
  for (int j = 0; j < nb; ++j) StoreWord(t[j], out + 4 * j);
}

// A short passphrase is zero-filled and a long one is truncated: 5 bytes become those 5 plus 27
// zeros. 32/32 are valid sizes, so SetKey succeeds, and the local copy is wiped afterwards.
void clsRijndael::SetComponentKey(std::span<const std::uint8_t> bytPassword) {
  std::uint8_t key[kComponentBlockBytes] = {};
  std::copy_n(bytPassword.begin(), std::min(bytPassword.size(), sizeof key), key);
  SetKey(key, kComponentBlockBytes);
  explicit_bzero(key, sizeof key);
}

std::vector<std::uint8_t> clsRijndael::EncryptData(std::span<const std::uint8_t> bytMessage,
                                                   std::span<const std::uint8_t> bytPassword) {
  // The prefix is read back as a signed 32-bit length; a longer message
  // could not be deciphered again.
  if (bytMessage.empty() || bytPassword.empty() ||
      bytMessage.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return {};
  }
  BuildTables();
  SetComponentKey(bytPassword);

  const std::size_t n = bytMessage.size();
  // Rounds the prefix plus the message up to whole blocks: n=28 gives (28+4+31)/32*32 = 32, and
  // n=29 gives 64.
  const std::size_t length = (n + kLengthPrefixBytes + kComponentBlockBytes - 1) / kComponentBlockBytes * kComponentBlockBytes;
  std::vector<std::uint8_t> data(length, 0);
  // The prefix is little-endian, and the zero-filled vector provides the padding.
  StoreWord(static_cast<std::uint32_t>(n), data.data());
  std::copy(bytMessage.begin(), bytMessage.end(), data.begin() + kLengthPrefixBytes);
  for (std::size_t offset = 0; offset < length; offset += kComponentBlockBytes) {
    // Each block is enciphered on its own and in place.
    EncryptBlock(&data[offset], &data[offset]);
  }
  ForgetKey();
  return data;
}

std::vector<std::uint8_t> clsRijndael::DecryptData(std::span<const std::uint8_t> bytIn,
                                                   std::span<const std::uint8_t> bytPassword) {
  // Anything that is not whole 32-byte blocks is rejected before any key is set.
  if (bytIn.empty() || bytPassword.empty() || bytIn.size() % kComponentBlockBytes != 0) return {};
  BuildTables();
  SetComponentKey(bytPassword);

  std::vector<std::uint8_t> data(bytIn.begin(), bytIn.end());
  for (std::size_t offset = 0; offset < data.size(); offset += kComponentBlockBytes) {
    DecryptBlock(&data[offset], &data[offset]);
  }
  ForgetKey();

  // Read as signed, so a word with its top bit set becomes negative and fails n < 1.
  const auto n = static_cast<std::int32_t>(LoadWord(data.data()));
  // The length must fit after the prefix: 32 bytes of input allow at most 28. The deciphered bytes
  // are wiped before the empty return.
  if (n < 1 || static_cast<std::size_t>(n) > data.size() - kLengthPrefixBytes) {
    explicit_bzero(data.data(), data.size());
    return {};
  }
  std::vector<std::uint8_t> message(data.begin() + kLengthPrefixBytes, data.begin() + kLengthPrefixBytes + n);
  // Only the n message bytes leave; the padded, deciphered buffer is wiped.
  explicit_bzero(data.data(), data.size());
  return message;
}

}  // namespace corvith
