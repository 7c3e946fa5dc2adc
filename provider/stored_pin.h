#pragma once

#include <string>

// The PIN of a line as it is kept in the registry: AES-128-CBC under a key
// fixed in the program (also used as the vector), in standard Base64. This
// only keeps the PIN out of plain sight in the registry; anyone with the
// program can recover it. Neither the PIN nor the key is ever traced.

// The stored form of `pin`; empty (traced) if the cipher fails.
std::string EncryptStoredPIN(const std::string& pin);

// The PIN of a stored text; empty when the text does not decode or decrypt
// (a wrong padding included), so a damaged value yields no PIN at all.
std::string DecryptStoredPIN(const std::string& stored);
