#pragma once

#include <optional>
#include <string_view>

// Checks of the values typed after a console command, so that a typo is
// answered with the command's usage instead of being carried out.

// A phone number as typed: at least one digit, otherwise only the dialling
// characters "+*#" and the separators " -/().".
bool IsDialableNumber(std::string_view text);

// The argument of "makecall": an optional line selector ("#" and two
// digits) followed by a dialable number. A selector alone would dial an
// empty number.
bool IsMakeCallArgument(std::string_view text);

// A line's device identifier as typed: the whole text is a decimal number
// (a sign allowed); anything else gives nullopt.
std::optional<long> ParseAddressId(std::string_view text);
