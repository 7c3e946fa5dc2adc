/*
 * Reads a call's LINECALLINFO and LINECALLSTATUS from the telephony runtime, each into its own
 * buffer that ReadGrowing enlarges until the runtime's needed size fits. It then copies the
 * numeric fields, ten texts and five feature bits into the call record. VarText bounds every text
 * by the structure's allocated size and a fixed maximum, so a bad offset or size from the runtime
 * cannot make it read outside the buffer.
 */
#include "service/tapi/call_status_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/trace_log.h"
#include "service/records/tapi_code_texts.h"
#include "telephony/tapi_application.h"

namespace {

constexpr DWORD kCallInfoStartSize = 8516;
constexpr DWORD kCallStatusStartSize = 8248;
// Caps the number of reads, so a needed size that keeps growing ends with a traced error instead
// of looping.
constexpr int kMaxReads = 50;
constexpr DWORD kMaxTextLength = 1023;

// Reads a variable-size structure, growing the buffer to what the runtime
// says it needs. `read` fills the structure at the buffer's start.
template <typename Structure, typename Read>
Structure* ReadGrowing(std::vector<std::uint64_t>& buffer, DWORD startSize, Read read, const char* errorText,
                       const char* tooSmallText, HCALL hCall) {
  DWORD size = startSize;
  for (int attempt = 0; attempt < kMaxReads; ++attempt) {
    // A buffer of 64-bit words aligns the structure and rounds the size up to whole words: a size
    // of 13 takes 2 words, or 16 bytes.
    buffer.assign((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
    auto* structure = reinterpret_cast<Structure*>(buffer.data());
    // dwTotalSize tells the runtime how many bytes it may fill.
    structure->dwTotalSize = size;
    const LONG result = read(hCall, structure);
    if (result != 0) {
      TraceStream(ERROR) << errorText << hCall << " " << LineErrorText(result) << std::endl;
      return nullptr;
    }
    // The returned pointer points into the caller's buffer and stays valid only while that buffer
    // is not reassigned.
    if (structure->dwNeededSize <= structure->dwTotalSize) {
      return structure;
    }
    // Otherwise the next read uses exactly the size the runtime asked for.
    size = structure->dwNeededSize;
  }
  // After the last read the buffer still holds that read's structure, so its sizes can be traced.
  auto* structure = reinterpret_cast<Structure*>(buffer.data());
  TraceStream(ERROR) << tooSmallText << structure->dwNeededSize << ", dwTotalSize: " << structure->dwTotalSize
                     << std::endl;
  return nullptr;
}

}  // namespace

std::string VarText(const void* structure, DWORD total, DWORD offset, DWORD size) {
  // An offset of 0 or a size of 0 means the part is absent; an offset at or past `total` lies
  // outside the structure.
  if (offset == 0 || size == 0 || offset >= total) {
    return {};
  }
  // With a total of 100, offset 90 and size 20, at most 10 bytes are taken; the result is never
  // longer than 1023.
  const DWORD length = std::min({size, total - offset, kMaxTextLength});
  const char* text = static_cast<const char*>(structure) + offset;
  // strnlen stops at the first NUL within the bound, so the text needs no terminator of its own.
  return std::string(text, strnlen(text, length));
}

bool ReadCallStatus(HCALL hCall, CCallStateInfo& info) {
  std::vector<std::uint64_t> infoBuffer;
  const LINECALLINFO* callInfo =
      ReadGrowing<LINECALLINFO>(infoBuffer, kCallInfoStartSize, lineGetCallInfoA, "lineGetCallInfo(): hCall:",
                                "LINE_CALLINFO: lineGetCallInfo() failed: lpCallInfo->dwNeededSize: ", hCall);
  if (callInfo == nullptr) {
    return false;
  }
  // A separate buffer keeps `callInfo` valid while the status is read.
  std::vector<std::uint64_t> statusBuffer;
  const LINECALLSTATUS* status = ReadGrowing<LINECALLSTATUS>(
      statusBuffer, kCallStatusStartSize, lineGetCallStatus, "lineGetCallStatus(): hCall: ",
      "LINE_CALLINFO: lineGetCallStatus() failed: lpCallStatus->dwNeededSize: ", hCall);
  if (status == nullptr) {
    return false;
  }
  // The DWORD fields are stored as signed 32-bit numbers.
  info.Reason.set(static_cast<std::int32_t>(callInfo->dwReason));
  info.Origin.set(static_cast<std::int32_t>(callInfo->dwOrigin));
  info.BearerMode.set(static_cast<std::int32_t>(callInfo->dwBearerMode));
  info.LineCallStateMode.set(static_cast<std::int32_t>(status->dwCallStateMode));
  // The allocated size, not the needed size, bounds every text offset.
  const DWORD total = callInfo->dwTotalSize;
  const auto text = [&](DWORD offset, DWORD size) { return VarText(callInfo, total, offset, size); };
  info.CallerID.set(text(callInfo->dwCallerIDOffset, callInfo->dwCallerIDSize));
  info.CallerIDName.set(text(callInfo->dwCallerIDNameOffset, callInfo->dwCallerIDNameSize));
  info.CalledID.set(text(callInfo->dwCalledIDOffset, callInfo->dwCalledIDSize));
  info.CalledIDName.set(text(callInfo->dwCalledIDNameOffset, callInfo->dwCalledIDNameSize));
  info.ConnectedID.set(text(callInfo->dwConnectedIDOffset, callInfo->dwConnectedIDSize));
  info.ConnectedIDName.set(text(callInfo->dwConnectedIDNameOffset, callInfo->dwConnectedIDNameSize));
  info.RedirectingID.set(text(callInfo->dwRedirectingIDOffset, callInfo->dwRedirectingIDSize));
  info.RedirectingIDName.set(text(callInfo->dwRedirectingIDNameOffset, callInfo->dwRedirectingIDNameSize));
  info.RedirectionID.set(text(callInfo->dwRedirectionIDOffset, callInfo->dwRedirectionIDSize));
  info.RedirectionIDName.set(text(callInfo->dwRedirectionIDNameOffset, callInfo->dwRedirectionIDNameSize));
  // Each feature flag becomes one boolean, true when its bit is set.
  const DWORD features = status->dwCallFeatures;
  info.CallFeature_Accept.set((features & LINECALLFEATURE_ACCEPT) != 0);
  info.CallFeature_Answer.set((features & LINECALLFEATURE_ANSWER) != 0);
  info.CallFeature_Drop.set((features & LINECALLFEATURE_DROP) != 0);
  info.CallFeature_Hold.set((features & LINECALLFEATURE_HOLD) != 0);
  info.CallFeature_Unhold.set((features & LINECALLFEATURE_UNHOLD) != 0);
  return true;
}
