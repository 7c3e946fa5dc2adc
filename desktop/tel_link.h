#pragma once

#include <string>
#include <string_view>

// Telephone links as web pages and contact applications hand them to the
// desktop: "tel:" URIs (RFC 3966) and the older "callto:" links, turned into
// the number they name. Pure functions, no I/O; any thread.
namespace desktop {

// Why a link names no number a line could dial.
enum class TelLinkError {
  kNone,
  kEmpty,             // nothing after the scheme, or no link at all
  kTooLong,           // longer than kMaxTelLinkLength
  kNotTelephoneLink,  // another scheme (http:, file:, ...) or none
  kBadEncoding,       // a "%" not followed by two hex digits, or an encoded control character
  kBadCharacter,      // a character a telephone number cannot hold (letters, shell text, ...)
  kNoDigits,          // separators only, or "+" with no digit
  kTooManyDigits,     // more digits than any numbering plan uses
  kBadParameter,      // a ";name=value" that is malformed or given twice
};

// Bound on the whole link: no telephone link is longer, and the parser never
// looks at more.
inline constexpr std::size_t kMaxTelLinkLength = 256;
// Bound on the digits of the number (with the context's prefix): E.164 allows 15.
inline constexpr std::size_t kMaxTelDigits = 24;

// The number a link names, in canonical form: separators removed, "+" kept
// in front of a global number, "*" and "#" kept.
struct TelNumber {
  bool global = false;     // "+" and country code; false for a local number
  std::string number;      // "+4930123456" or "0301234" (local: as dialled where it applies)
  std::string extension;   // ";ext=" digits, empty when none
  std::string subaddress;  // ";isub=" text, empty when none
  std::string context;     // ";phone-context=" when it is a domain name, empty otherwise
};

struct TelLinkResult {
  TelLinkError error = TelLinkError::kNone;
  TelNumber number;  // meaningful only when error is kNone
};

// Parses "tel:..." or "callto:..." (scheme in any case; "callto://" too).
// Percent-encoding is decoded first; "-", ".", "(", ")" and spaces are
// visual separators. A local number whose phone-context is a global number
// becomes that global number with the local digits appended. Unknown
// parameters are ignored, as RFC 3966 asks.
TelLinkResult ParseTelLink(std::string_view link);

// The reason in words, for the user: "the link is not a telephone number (...)".
std::string TelLinkErrorText(TelLinkError error);

}  // namespace desktop
