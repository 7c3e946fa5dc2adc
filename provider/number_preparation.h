#pragma once

#include <string>
#include <string_view>

// The rules that turn a dialled destination into the number the phone dials,
// and a number the phone reports back into the form the line shows. Pure
// functions of their inputs, except CurrentLocationCodes.

// Country and city code of a telephony location, as the location holds them
// (the city code with its trunk "0", for example "030").
struct LocationCodes {
  std::string countryCode;
  std::string cityCode;
};

// The current location of the telephony runtime; empty codes (traced) when
// the runtime cannot tell.
LocationCodes CurrentLocationCodes();

// Keeps only the characters a phone can dial or that structure a number:
// "+*#0123456789().;/". Parentheses stay.
std::string KeepDialableCharacters(std::string_view destination);

// The number to dial for `destination`. After filtering, and only for a
// number longer than three characters at a location in country 43, 49 or
// 41: `removeOutPrefix` (the outside-line prefix) is taken off the front when
// the number starts with it and is longer, and a number that then starts
// with neither "0" nor "+" gets "0" and the city code (without its own
// leading "0") in front.
std::string PrepareDialledNumber(std::string_view destination, const LocationCodes& location,
                                 std::string_view removeOutPrefix);

// A number the phone reports, in the form the line shows: "+" and the own
// country code become "0"; then, when `prefix` is not empty, a leading "+"
// becomes "00" and `prefix` is put in front. `prefix` is the line's prefix for
// the call's direction (incoming: AddInPrefix, outgoing: RemoveOutPrefix).
std::string NormaliseReportedNumber(std::string_view number, std::string_view countryCode,
                                    std::string_view prefix);
