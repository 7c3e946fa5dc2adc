#pragma once

#include <string>

#include "desktop/tel_link.h"
#include "telephony/locations.h"

namespace desktop {

// The number a line dials for `number` at `location`: a global number in the
// location's own country becomes the national number with its trunk prefix
// ("+49301234" at country 49 -> "0301234"; the North American plan, country
// 1, uses "1"); other global numbers keep their "+", which every phone line
// dials; local numbers are dialled as they are. Without a country code at
// the location the number is left as it is.
std::string DialableNumber(const TelNumber& number, const telephony::Location& location);

}  // namespace desktop
