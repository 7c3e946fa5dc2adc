// Deciphers outside text: everything up to the first line break is the
// passphrase, the rest the enciphered text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cipher/corvith.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string passphrase = split == std::string::npos ? std::string() : input.substr(0, split);
  const std::string text = split == std::string::npos ? input : input.substr(split + 1);
  char* plain = Decrypt(text.c_str(), passphrase.c_str());
  if (plain == nullptr) std::abort();  // only exhausted memory may give no text
  CorvithFreeText(plain);
  return 0;
}
