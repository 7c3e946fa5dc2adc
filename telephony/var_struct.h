#pragma once

#include <cstring>
#include <string_view>

#include "telephony/tapi_contract.h"

// Filling the variable part of a TAPI structure (LINEDEVCAPS, LINECALLINFO,
// ...): the first three fields are dwTotalSize, dwNeededSize, dwUsedSize, and
// the caller has preset dwNeededSize and dwUsedSize to the fixed size. Every
// appended item adds its size to dwNeededSize; it is copied, and its Size and
// Offset fields and dwUsedSize are set, only if dwTotalSize still has room for
// it. A structure that is too small thus receives the items that fit and
// reports the full size the caller needs.
namespace telephony {

struct VarHeader {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
};

// Appends `bytes` bytes of `data` to `structure`, whose size and offset fields
// are `sizeField` and `offsetField` (members of the same structure).
template <typename Structure>
bool AppendVarData(Structure* structure, DWORD* sizeField, DWORD* offsetField, const void* data, DWORD bytes) {
  auto* header = reinterpret_cast<VarHeader*>(structure);
  header->dwNeededSize += bytes;
  if (header->dwUsedSize > header->dwTotalSize || bytes > header->dwTotalSize - header->dwUsedSize) {
    return false;
  }
  std::memcpy(reinterpret_cast<unsigned char*>(structure) + header->dwUsedSize, data, bytes);
  *sizeField = bytes;
  *offsetField = header->dwUsedSize;
  header->dwUsedSize += bytes;
  return true;
}

// Appends a UTF-16 text with its terminating NUL (an empty text appends the
// NUL alone, 2 bytes).
template <typename Structure>
bool AppendVarString(Structure* structure, DWORD* sizeField, DWORD* offsetField, std::u16string_view text) {
  std::u16string copy(text);
  return AppendVarData(structure, sizeField, offsetField, copy.c_str(),
                       static_cast<DWORD>((copy.size() + 1) * sizeof(char16_t)));
}

// The checks every function that fills a structure makes first:
// LINEERR_INVALPOINTER without one, LINEERR_STRUCTURETOOSMALL (with
// dwNeededSize set to the fixed size) when it cannot hold the fixed part.
template <typename Structure>
LONG CheckVarStructure(Structure* structure) {
  if (structure == nullptr) {
    return LINEERR_INVALPOINTER;
  }
  if (structure->dwTotalSize < sizeof(Structure)) {
    structure->dwNeededSize = sizeof(Structure);
    return LINEERR_STRUCTURETOOSMALL;
  }
  return 0;
}

// Presets a structure the way the runtime hands it to a provider: fixed part
// zeroed, dwTotalSize kept, needed and used size the fixed size.
template <typename Structure>
void PresetVarStructure(Structure* structure) {
  const DWORD total = reinterpret_cast<VarHeader*>(structure)->dwTotalSize;
  std::memset(structure, 0, sizeof(Structure));
  auto* header = reinterpret_cast<VarHeader*>(structure);
  header->dwTotalSize = total;
  header->dwNeededSize = sizeof(Structure);
  header->dwUsedSize = sizeof(Structure);
}

}  // namespace telephony
