#include "service/records/location_codes.h"

#include "common/trace_log.h"
#include "service/records/tapi_code_texts.h"
#include "telephony/tapi_application.h"

CLocationCodes CurrentTapiLocation() {
  // The runtime writes at most 7 digits and a NUL into each buffer.
  char country[8] = {};
  char city[8] = {};
  LONG result = tapiGetLocationInfoA(country, city);
  if (result != 0) {
    TraceStream(ERROR) << "tapiGetLocationInfoA failed: 0x" << std::hex << static_cast<DWORD>(result)
                       << std::dec << " " << LineErrorText(result) << std::endl;
    return {};
  }
  return {country, city};
}
