/*
 * Turns a dialled destination into the number the phone dials, and a number the phone reports into
 * the form the line shows. Only CurrentLocationCodes reads the telephony runtime.
 * PrepareDialledNumber filters through KeepDialableCharacters and then applies the prefix and city
 * rules, while NormaliseReportedNumber works in the other direction.
 */
#include "provider/number_preparation.h"

#include "common/trace_log.h"
#include "telephony/tapi_application.h"

LocationCodes CurrentLocationCodes() {
  // The runtime writes at most 7 digits and a NUL into each buffer.
  char country[8] = {};
  char city[8] = {};
  LocationCodes codes;
  if (LONG result = tapiGetLocationInfoA(country, city); result != 0) {
    TraceStream(ERROR) << "tapiGetLocationInfoA failed: 0x" << std::hex << static_cast<DWORD>(result)
                       << std::endl;
    // On failure both codes stay empty, so PrepareDialledNumber returns the filtered number
    // unchanged.
    return codes;
  }
  // Forcing the terminators keeps a completely filled buffer a valid C string.
  country[sizeof(country) - 1] = '\0';
  city[sizeof(city) - 1] = '\0';
  codes.countryCode = country;
  codes.cityCode = city;
  return codes;
}

std::string KeepDialableCharacters(std::string_view destination) {
  static constexpr std::string_view kDialable = "+*#0123456789().;/";
  std::string kept;
  for (char c : destination) {
    if (kDialable.find(c) != std::string_view::npos) kept += c;
  }
  return kept;
}

std::string PrepareDialledNumber(std::string_view destination, const LocationCodes& location,
                                 std::string_view removeOutPrefix) {
  std::string number = KeepDialableCharacters(destination);
  const std::string& country = location.countryCode;
  if (number.size() <= 3 || (country != "43" && country != "49" && country != "41")) return number;

  if (!removeOutPrefix.empty() && removeOutPrefix.size() < number.size() &&
      number.starts_with(removeOutPrefix)) {
    TraceStream(INFO) << "Removing Prefix: " << removeOutPrefix << std::endl;
    number.erase(0, removeOutPrefix.size());
  }
  // Example at country "49", city "030", removeOutPrefix "0": "0 555 123" filters to "0555123",
  // loses the "0" to become "555123", and gets "0" plus "30" in front, giving "030555123".
  if (!number.starts_with('0') && !number.starts_with('+')) {
    std::string_view city = location.cityCode;
    if (city.starts_with('0')) city.remove_prefix(1);
    number = "0" + std::string(city) + number;
  }
  return number;
}

std::string NormaliseReportedNumber(std::string_view number, std::string_view countryCode,
                                    std::string_view prefix) {
  std::string result(number);
  // Without a country code "+" alone would match every international number.
  if (!countryCode.empty() && result.starts_with('+') &&
      std::string_view(result).substr(1).starts_with(countryCode)) {
    // With country "49", "+4930123" becomes "030123".
    result.replace(0, 1 + countryCode.size(), "0");
  }
  if (!prefix.empty()) {
    // With country "49" and prefix "0", "+4312345" becomes "004312345"; "030123" becomes
    // "0030123".
    if (result.starts_with('+')) result.replace(0, 1, "00");
    result = std::string(prefix) + result;
  }
  return result;
}
