#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvith {

// The Rijndael block cipher for blocks and keys of 4, 6 or 8 words, and the
// message framing of the component on top of it: a 32-bit little-endian
// length, the message, zero padding, and every 32-byte block enciphered on
// its own. Internal to the component; one object serves one thread at a time.
class clsRijndael {
 public:
  clsRijndael();
  clsRijndael(const clsRijndael&) = delete;
  clsRijndael& operator=(const clsRijndael&) = delete;
  ~clsRijndael();

  // Enciphers bytMessage under the key taken from bytPassword (its first 32
  // bytes, zero-filled). Empty when either argument is empty or the message
  // is too long for its 32-bit length prefix.
  std::vector<std::uint8_t> EncryptData(std::span<const std::uint8_t> bytMessage,
                                        std::span<const std::uint8_t> bytPassword);

  // Reverses EncryptData. Empty when either argument is empty, bytIn is not
  // whole 32-byte blocks, or the deciphered length does not fit; a wrong
  // passphrase passes this check now and then and gives wrong bytes.
  std::vector<std::uint8_t> DecryptData(std::span<const std::uint8_t> bytIn,
                                        std::span<const std::uint8_t> bytPassword);

  // Block level. SetKey expands a key of 16, 24 or 32 bytes for blocks of
  // 16, 24 or 32 bytes and returns false (keeping no key) for other sizes.
  bool SetKey(std::span<const std::uint8_t> key, std::size_t blockBytes);
  std::size_t BlockBytes() const { return static_cast<std::size_t>(m_Nb) * 4; }
  // in and out hold BlockBytes() bytes each and may be the same buffer.
  // A key must be set.
  void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
  void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const;

  // Block and key size of the component, in words.
  static constexpr int kComponentWords = 8;
  static constexpr std::size_t kComponentBlockBytes = kComponentWords * 4;

 private:
  static constexpr int kMaxWords = 8;
  static constexpr int kMaxRounds = 14;
  static constexpr int kMaxKeyWords = kMaxWords * (kMaxRounds + 1);
  static constexpr int kRoundConstants = 30;

  void BuildTables();
  // Expands the component key (bytPassword cut or zero-filled to 32 bytes).
  void SetComponentKey(std::span<const std::uint8_t> bytPassword);
  void ForgetKey();
  // The rounds of either direction with its round keys, tables, final S-box
  // and ShiftRows columns.
  void Rounds(const std::uint32_t* roundKeys, const std::uint32_t (&table)[4][256],
              const std::uint8_t (&lastSbox)[256], const std::uint8_t (&column)[4][kMaxWords],
              const std::uint8_t* in, std::uint8_t* out) const;

  // GF(2^8) powers and logarithms of the generator 3.
  std::uint8_t m_alog[256];
  std::uint8_t m_log[256];
  std::uint8_t m_sbox[256];
  std::uint8_t m_sboxInv[256];
  std::uint8_t m_rcon[kRoundConstants];
  // Combined SubBytes/MixColumns tables (one per row), and their inverses
  // combining InvSubBytes/InvMixColumns. A word holds row r in byte r.
  std::uint32_t m_te[4][256];
  std::uint32_t m_td[4][256];

  int m_Nb = 0;  // block size in words; 0 while no key is set
  int m_Nk = 0;  // key size in words
  int m_Nr = 0;  // rounds
  // ShiftRows: the column each row of output column j takes its byte from,
  // for encryption and for decryption.
  std::uint8_t m_encColumn[4][kMaxWords];
  std::uint8_t m_decColumn[4][kMaxWords];
  std::uint32_t m_ek[kMaxKeyWords];  // encryption round keys
  std::uint32_t m_dk[kMaxKeyWords];  // round keys of the equivalent inverse cipher
};

}  // namespace corvith
