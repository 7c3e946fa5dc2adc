/*
 * Reads the runtime's translate caps for the line application, growing the buffer until the needed
 * size fits, as the call reader does. It traces the number of locations and the current location,
 * writes one line per location to `listing`, and returns the current location ID. The result is
 * nullopt when the read fails or never fits.
 */
#include "service/tapi/current_location.h"

#include <cstdint>
#include <vector>

#include "common/trace_log.h"
#include "service/records/tapi_code_texts.h"
#include "service/tapi/call_status_reader.h"
#include "telephony/tapi_application.h"

namespace {

constexpr DWORD kTranslateCapsStartSize = 8236;
constexpr DWORD kApiVersion = 0x00020000;
constexpr int kMaxReads = 50;

}  // namespace

std::optional<DWORD> ReadCurrentLocationId(HLINEAPP hLineApp, std::ostream& listing) {
  std::vector<std::uint64_t> buffer;
  DWORD size = kTranslateCapsStartSize;
  LINETRANSLATECAPS* caps = nullptr;
  // The loop ends when a read fits or after 50 reads.
  for (int attempt = 0; attempt < kMaxReads && caps == nullptr; ++attempt) {
    // Whole 64-bit words align the structure and round the size up.
    buffer.assign((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
    auto* read = reinterpret_cast<LINETRANSLATECAPS*>(buffer.data());
    read->dwTotalSize = size;
    const LONG result = lineGetTranslateCapsA(hLineApp, kApiVersion, read);
    if (result != 0) {
      TraceStream(ERROR) << "lineGetTranslateCaps(): Error: 0x" << std::hex << result << std::dec << " "
                         << LineErrorText(result) << std::endl;
      return std::nullopt;
    }
    if (read->dwNeededSize <= read->dwTotalSize) {
      caps = read;
    } else {
      size = read->dwNeededSize;
    }
  }
  // `size` here is the last size the runtime asked for.
  if (caps == nullptr) {
    TraceStream(ERROR) << "lineGetTranslateCaps() failed: lpCallInfo->dwNeededSize: " << size << std::endl;
    return std::nullopt;
  }
  TraceStream(INFO) << "NumLocations: " << caps->dwNumLocations << std::endl;
  TraceStream(INFO) << "CurrentLocationID: " << caps->dwCurrentLocationID << std::endl;
  const DWORD total = caps->dwTotalSize;
  // The sums are done in 64 bits so they cannot wrap: in 32 bits, an offset of 0xFFFFFFF0 plus a
  // size of 0x20 would wrap to 0x10 and pass the check.
  const std::uint64_t listEnd = std::uint64_t{caps->dwLocationListOffset} + caps->dwLocationListSize;
  const std::uint64_t needed = std::uint64_t{caps->dwNumLocations} * sizeof(LINELOCATIONENTRY);
  // Entries the structure does not hold are left out rather than read past its end.
  if (caps->dwLocationListOffset != 0 && listEnd <= total && needed <= caps->dwLocationListSize) {
    // The checks above guarantee that all dwNumLocations entries lie inside the location list, and
    // the list inside the structure.
    const auto* entries = reinterpret_cast<const LINELOCATIONENTRY*>(reinterpret_cast<const char*>(caps) +
                                                                     caps->dwLocationListOffset);
    for (DWORD i = 0; i < caps->dwNumLocations; ++i) {
      const LINELOCATIONENTRY& entry = entries[i];
      // The name and city code texts are bounded by the structure's total size through VarText.
      listing << "Location " << entry.dwPermanentLocationID << ": "
              << VarText(caps, total, entry.dwLocationNameOffset, entry.dwLocationNameSize)
              << ", City code: " << VarText(caps, total, entry.dwCityCodeOffset, entry.dwCityCodeSize)
              << ", Country code: " << entry.dwCountryCode << std::endl;
    }
  }
  // The current location is returned even when the location list was skipped.
  return caps->dwCurrentLocationID;
}
