#pragma once

#include <memory>
#include <string>

#include "cipher/corvith.h"

// The component's class for C++ callers, over the C interface of corvith.h
// (link the corvith_core library, or corvith.so). Holds no state: one object
// may serve many threads. Never throws from the cipher; every failure is an
// empty text, as in the C interface.
class CorvithClass {
 public:
  // The hexadecimal text form of sStr (UTF-8) enciphered under sPassphrase.
  std::string Encrypt(const std::string& sStr, const std::string& sPassphrase) const {
    return Call(::Encrypt, sStr, sPassphrase);
  }

  // The UTF-8 text enciphered into sStr under sPassphrase.
  std::string Decrypt(const std::string& sStr, const std::string& sPassphrase) const {
    return Call(::Decrypt, sStr, sPassphrase);
  }

 private:
  using Operation = char* (*)(const char*, const char*);

  static std::string Call(Operation operation, const std::string& sStr, const std::string& sPassphrase) {
    // A text with an embedded NUL would be cut short by the C interface.
    if (sStr.find('\0') != std::string::npos || sPassphrase.find('\0') != std::string::npos) return {};
    const std::unique_ptr<char, decltype(&CorvithFreeText)> result(operation(sStr.c_str(), sPassphrase.c_str()),
                                                                   &CorvithFreeText);
    return result ? std::string(result.get()) : std::string();
  }
};
