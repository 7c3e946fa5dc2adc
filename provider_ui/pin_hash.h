#pragma once

#include <string>
#include <string_view>

// The PIN proof of a discovered phone: its announcement carries the SHA-256
// digest of its PIN as 64 lower-case hexadecimal digits.

// Longest PIN the PIN dialog takes.
inline constexpr std::size_t kMaxTypedPin = 254;

// The digest of `pin` as 64 lower-case hexadecimal digits.
std::string PinHash(std::string_view pin);

// Whether `typed` (cut to kMaxTypedPin characters) is the PIN of `pinHash`.
bool PinMatches(std::string_view typed, std::string_view pinHash);
