/*
 * Turns a global number into what a line dials at one location, swapping the location's own
 * country code for a trunk prefix.
 */
#include "desktop/location_dialing.h"

namespace desktop {

std::string DialableNumber(const TelNumber& number, const telephony::Location& location) {
  const std::string& country = location.countryCode;
  if (!number.global || country.empty() || !number.number.starts_with("+" + country)) {
    return number.number;
  }
  // The 1 skips the "+", so "+49301234" at country 49 leaves "301234".
  const std::string national = number.number.substr(1 + country.size());
  return (country == "1" ? "1" : "0") + national;
}

}  // namespace desktop
