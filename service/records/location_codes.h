#pragma once

#include <functional>
#include <string>

// The two codes of the host's current telephony location that fill the
// "{countrycode}" and "{citycode}" placeholders and drive the number formats.
struct CLocationCodes {
  std::string countryCode;  // for example "49"
  std::string cityCode;     // as the location holds it, for example "069"
};

// Reads the current location; called on every translation, so a changed
// location takes effect at once.
using LocationLookup = std::function<CLocationCodes()>;

// The current location of the telephony runtime (tapiGetLocationInfoA);
// empty codes when the runtime has none.
CLocationCodes CurrentTapiLocation();
