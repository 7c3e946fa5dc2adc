#include "cipher/corvith.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cipher/rijndael.h"
#include "cipher/text_codec.h"

namespace corvith {
namespace {

std::string_view View(const char* text) { return text ? std::string_view(text) : std::string_view(); }

std::string EncryptText(std::string_view sStr, std::string_view sPassphrase) {
  const auto message = TextToBytes(sStr);
  const auto password = TextToBytes(sPassphrase);
  if (!message || !password) return {};
  clsRijndael rijndael;
  return ToHexText(rijndael.EncryptData(*message, *password));
}

std::string DecryptText(std::string_view sStr, std::string_view sPassphrase) {
  const auto cipher = FromHexText(sStr);
  const auto password = TextToBytes(sPassphrase);
  if (!cipher || !password) return {};
  clsRijndael rijndael;
  const auto message = rijndael.DecryptData(*cipher, *password);
  // An empty result (nothing to decipher, or a broken text) has no storage
  // to search.
  if (message.empty()) return {};
  // A C string ends at the first NUL; a cut text would pass for the whole.
  if (std::memchr(message.data(), 0, message.size()) != nullptr) return {};
  return BytesToText(message);
}

char* CopyOut(const std::string& text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Callers across the C boundary must never see an exception.
template <typename Operation>
char* Guarded(Operation operation, const char* sStr, const char* sPassphrase) noexcept {
  try {
    return CopyOut(operation(View(sStr), View(sPassphrase)));
  } catch (...) {
    return CopyOut(std::string());
  }
}

}  // namespace
}  // namespace corvith

extern "C" char* Encrypt(const char* sStr, const char* sPassphrase) {
  return corvith::Guarded(corvith::EncryptText, sStr, sPassphrase);
}

extern "C" char* Decrypt(const char* sStr, const char* sPassphrase) {
  return corvith::Guarded(corvith::DecryptText, sStr, sPassphrase);
}

extern "C" void CorvithFreeText(char* text) { std::free(text); }
