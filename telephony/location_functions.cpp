// lineGetTranslateCapsA and tapiGetLocationInfoA: the locations of
// locations.h as the telephony functions report them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "telephony/line_runtime.h"
#include "telephony/locations.h"
#include "telephony/remote_runtime.h"
#include "telephony/tapi_application.h"
#include "telephony/var_struct.h"

namespace {

// Appends a single-byte text with its NUL to `bytes`; returns its size.
DWORD AppendText(std::vector<unsigned char>* bytes, const std::string& text) {
  bytes->insert(bytes->end(), text.begin(), text.end());
  bytes->push_back('\0');
  return static_cast<DWORD>(text.size() + 1);
}

}  // namespace

extern "C" {

LONG lineGetTranslateCapsA(HLINEAPP hLineApp, DWORD dwAPIVersion, LINETRANSLATECAPS* lpTranslateCaps) {
  // The locations are the machine's: only the handle is the host's to check.
  if (hLineApp != 0) {
    std::shared_ptr<telephony::RemoteRuntime> remote = telephony::RemoteRuntime::Current();
    std::shared_ptr<telephony::Runtime> runtime = telephony::Runtime::Current();
    if (remote ? !remote->HasApp(hLineApp) : (!runtime || !runtime->HasApp(hLineApp))) {
      return LINEERR_INVALAPPHANDLE;
    }
  }
  if (dwAPIVersion < 0x00010003 || dwAPIVersion > TAPI_CURRENT_VERSION) {
    return LINEERR_INCOMPATIBLEAPIVERSION;
  }
  if (const LONG check = telephony::CheckVarStructure(lpTranslateCaps); check != 0) {
    return check;
  }
  telephony::LocationList list;
  if (!telephony::ReadLocations(&list)) {
    return LINEERR_INIFILECORRUPT;
  }
  // Layout: fixed part, the entry array, then the texts of all entries.
  const auto count = static_cast<DWORD>(list.locations.size());
  const DWORD listOffset = sizeof(LINETRANSLATECAPS);
  const DWORD listSize = count * static_cast<DWORD>(sizeof(LINELOCATIONENTRY));
  std::vector<LINELOCATIONENTRY> entries(count);
  std::vector<unsigned char> texts;
  DWORD textOffset = listOffset + listSize;
  auto place = [&](const std::string& text, DWORD* size, DWORD* offset) {
    *offset = textOffset + static_cast<DWORD>(texts.size());
    *size = AppendText(&texts, text);
  };
  for (DWORD i = 0; i < count; ++i) {
    const telephony::Location& location = list.locations[i];
    LINELOCATIONENTRY& entry = entries[i];
    entry = LINELOCATIONENTRY{};
    entry.dwPermanentLocationID = location.id;
    entry.dwCountryCode = location.countryCode.empty() ? 0 : static_cast<DWORD>(std::stoul(location.countryCode));
    entry.dwCountryID = entry.dwCountryCode;
    place(location.name, &entry.dwLocationNameSize, &entry.dwLocationNameOffset);
    place(location.cityCode, &entry.dwCityCodeSize, &entry.dwCityCodeOffset);
    place("", &entry.dwLocalAccessCodeSize, &entry.dwLocalAccessCodeOffset);
    place("", &entry.dwLongDistanceAccessCodeSize, &entry.dwLongDistanceAccessCodeOffset);
    place("", &entry.dwTollPrefixListSize, &entry.dwTollPrefixListOffset);
    place("", &entry.dwCancelCallWaitingSize, &entry.dwCancelCallWaitingOffset);
  }
  const DWORD needed = textOffset + static_cast<DWORD>(texts.size());
  const DWORD total = lpTranslateCaps->dwTotalSize;
  std::memset(lpTranslateCaps, 0, sizeof(LINETRANSLATECAPS));
  lpTranslateCaps->dwTotalSize = total;
  lpTranslateCaps->dwNeededSize = needed;
  lpTranslateCaps->dwUsedSize = sizeof(LINETRANSLATECAPS);
  lpTranslateCaps->dwCurrentLocationID = list.currentId;
  if (needed > total) {
    return 0;  // the caller learns the size it needs; the list comes whole or not at all
  }
  auto* base = reinterpret_cast<unsigned char*>(lpTranslateCaps);
  std::memcpy(base + listOffset, entries.data(), listSize);
  std::memcpy(base + textOffset, texts.data(), texts.size());
  lpTranslateCaps->dwNumLocations = count;
  lpTranslateCaps->dwLocationListSize = listSize;
  lpTranslateCaps->dwLocationListOffset = listOffset;
  lpTranslateCaps->dwUsedSize = needed;
  return 0;
}

LONG tapiGetLocationInfoA(LPSTR lpszCountryCode, LPSTR lpszCityCode) {
  if (lpszCountryCode == nullptr || lpszCityCode == nullptr) {
    return TAPIERR_INVALPOINTER;
  }
  telephony::Location location;
  if (!telephony::ReadCurrentLocation(&location)) {
    return TAPIERR_REQUESTFAILED;
  }
  // Stored codes have at most 7 digits, so each fits the 8-byte buffers.
  std::snprintf(lpszCountryCode, 8, "%s", location.countryCode.c_str());
  std::snprintf(lpszCityCode, 8, "%s", location.cityCode.c_str());
  return 0;
}

}  // extern "C"
