/*
 * Parses tel: and callto: links into a TelNumber. The steps run in order: length and scheme
 * checks, percent-decoding, splitting at ';', collecting the subscriber's digits, then the
 * parameters ext, isub and phone-context; other parameters are ignored. Every failure returns a
 * TelLinkError with the number cleared, and TelLinkErrorText turns the error into a sentence.
 */
#include "desktop/tel_link.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace desktop {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsSeparator(char c) {
  return c == '-' || c == '.' || c == '(' || c == ')' || c == ' ';
}
bool IsAlnum(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes %XX; control characters (also encoded ones) are refused, so
// nothing that could end a line or a word in a log or a message survives.
std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Two characters must follow '%': "%4" at the end fails.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // Example: "%2B" gives 2*16+11 = 43, which is '+'.
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // Checked after decoding, so an encoded control character such as "%0A" is refused like a raw
    // one.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    out += c;
  }
  return out;
}

// Digits with visual separators removed; "+" allowed only in front when
// `global`, "*" and "#" only in local numbers.
TelLinkError CollectDigits(std::string_view text, bool global, std::string* out) {
  std::size_t digits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsSeparator(c)) continue;
    // '+' counts only as the very first character; "1+2" is kBadCharacter.
    if (c == '+' && global && i == 0) {
      *out += c;
    } else if (IsDigit(c) || (!global && (c == '*' || c == '#'))) {
      *out += c;
      // '*' and '#' are kept but not counted, so "*#" alone is kNoDigits. Example: "+49 (30) 123"
      // with global set gives "+4930123".
      if (IsDigit(c)) ++digits;
    } else {
      return TelLinkError::kBadCharacter;
    }
  }
  if (digits == 0) return TelLinkError::kNoDigits;
  return TelLinkError::kNone;
}

bool IsDomainName(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.front() == '-') return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return IsAlnum(c) || c == '-' || c == '.'; });
}

// ";name=value" parameter texts and values: RFC 3966 paramchar without the
// characters a shell or a notification would read (a narrower set, on purpose).
bool IsParameterText(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return IsAlnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '+' || c == '/' ||
           c == ':' || c == '[' || c == ']' || c == '=';
  });
}

std::vector<std::string_view> Split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Running to i == size closes the last part, and empty parts are kept: "" gives one empty part,
  // so parts.front() always exists.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == at) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

TelLinkResult ParseTelLink(std::string_view link) {
  TelLinkResult result;
  // Clearing the number means a failed result never carries a partly parsed one.
  auto fail = [&result](TelLinkError error) {
    result.error = error;
    result.number = TelNumber{};
    return result;
  };
  // The length is checked first, before any work on the text.
  if (link.size() > kMaxTelLinkLength) return fail(TelLinkError::kTooLong);
  const std::size_t colon = link.find(':');
  if (link.empty()) return fail(TelLinkError::kEmpty);
  if (colon == std::string_view::npos) return fail(TelLinkError::kNotTelephoneLink);
  const std::string scheme = Lower(link.substr(0, colon));
  std::string_view rest = link.substr(colon + 1);
  if (scheme == "callto" && rest.starts_with("//")) {
    rest.remove_prefix(2);
  } else if (scheme != "tel" && scheme != "callto") {
    return fail(TelLinkError::kNotTelephoneLink);
  }
  if (rest.empty()) return fail(TelLinkError::kEmpty);

  const std::optional<std::string> decoded = PercentDecode(rest);
  if (!decoded) return fail(TelLinkError::kBadEncoding);
  std::string_view text = *decoded;
  // "callto://+49.../" from some pages: a closing slash is no part of the number.
  if (scheme == "callto" && text.ends_with('/')) text.remove_suffix(1);

  const std::vector<std::string_view> parts = Split(text, ';');
  const std::string_view subscriber = parts.front();
  TelNumber& number = result.number;
  number.global = subscriber.starts_with('+');
  if (const TelLinkError e = CollectDigits(subscriber, number.global, &number.number);
      e != TelLinkError::kNone) {
    return fail(e);
  }

  bool seenExtension = false, seenSubaddress = false, seenContext = false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const std::size_t equals = part.find('=');
    // Names compare case-insensitively; without '=' the whole part is the name and the value is
    // empty.
    const std::string name = Lower(part.substr(0, equals));
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1);
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](char c) { return IsAlnum(c) || c == '-'; })) {
      return fail(TelLinkError::kBadParameter);
    }
    // A parameter without '=' skips the value check; ext, isub and phone-context then fail on the
    // empty value.
    if (equals != std::string_view::npos && !IsParameterText(value)) {
      return fail(TelLinkError::kBadParameter);
    }
    if (name == "ext") {
      std::string digits;
      // An extension follows the local digit rules but may not hold '*' or '#'; ";ext" alone fails
      // as having no digits.
      if (seenExtension || CollectDigits(value, false, &digits) != TelLinkError::kNone ||
          digits.find_first_of("*#") != std::string::npos) {
        return fail(TelLinkError::kBadParameter);
      }
      number.extension = digits;
      seenExtension = true;
    } else if (name == "isub") {
      if (seenSubaddress || value.empty()) return fail(TelLinkError::kBadParameter);
      number.subaddress = std::string(value);
      seenSubaddress = true;
    } else if (name == "phone-context") {
      // Only a local number may carry a context, and only once.
      if (seenContext || number.global || value.empty()) return fail(TelLinkError::kBadParameter);
      seenContext = true;
      // Example: "tel:7042;phone-context=+1-212" gives the prefix "+1212" and the global number
      // "+12127042".
      if (value.starts_with('+')) {
        std::string prefix;
        if (CollectDigits(value, true, &prefix) != TelLinkError::kNone)
          return fail(TelLinkError::kBadParameter);
        // A local number holding '*' or '#' cannot be made global.
        if (number.number.find_first_of("*#") != std::string::npos) return fail(TelLinkError::kBadParameter);
        number.number = prefix + number.number;
        number.global = true;
      } else if (IsDomainName(value)) {
        // A domain context is kept in lower case beside the still local number.
        number.context = Lower(value);
      } else {
        return fail(TelLinkError::kBadParameter);
      }
    }
    // Other parameters carry nothing a line dials; RFC 3966 says to ignore them.
  }
  // Counted after any context prefix is joined, so the prefix digits count toward kMaxTelDigits.
  const std::size_t digits = static_cast<std::size_t>(
      std::count_if(number.number.begin(), number.number.end(), [](char c) { return IsDigit(c); }));
  if (digits > kMaxTelDigits) return fail(TelLinkError::kTooManyDigits);
  return result;
}

std::string TelLinkErrorText(TelLinkError error) {
  switch (error) {
    case TelLinkError::kNone:
      return "the link is a telephone number";
    case TelLinkError::kEmpty:
      return "the link holds no telephone number";
    case TelLinkError::kTooLong:
      return "the link is too long to be a telephone number";
    case TelLinkError::kNotTelephoneLink:
      return "the link is not a telephone link (tel: or callto:)";
    case TelLinkError::kBadEncoding:
      return "the link is not a valid telephone number (bad %-encoding or a control character)";
    case TelLinkError::kBadCharacter:
      return "the number is not valid: it holds characters a telephone number cannot hold";
    case TelLinkError::kNoDigits:
      return "the number is not valid: it has no digits";
    case TelLinkError::kTooManyDigits:
      return "the number is not valid: it has more digits than a telephone number";
    case TelLinkError::kBadParameter:
      return "the number is not valid: a parameter after \";\" is malformed or repeated";
  }
  // Reached only for a value outside the listed enumerators.
  return "the link is not a telephone number";
}

}  // namespace desktop
