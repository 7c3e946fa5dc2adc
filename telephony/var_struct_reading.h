#pragma once

#include <string>
#include <vector>

#include "telephony/tapi_contract.h"

// Reading a variable-size TAPI structure (LINEDEVCAPS, LINECALLINFO, ...) as
// an application does: ask with a buffer, grow it to the size the answer
// needs, ask again.
namespace telephony {

// Calls `fill` (a lineGet... call on the structure) with a buffer grown to
// the size it needs; `bytes` holds the structure afterwards.
template <typename Structure, typename Fill>
LONG ReadGrowing(std::vector<unsigned char>* bytes, Fill fill) {
  bytes->assign(sizeof(Structure) + 512, 0);
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto* structure = reinterpret_cast<Structure*>(bytes->data());
    structure->dwTotalSize = static_cast<DWORD>(bytes->size());
    const LONG result = fill(structure);
    if (result != 0 || structure->dwNeededSize <= structure->dwTotalSize) return result;
    bytes->assign(structure->dwNeededSize, 0);
  }
  return LINEERR_STRUCTURETOOSMALL;
}

// The text at `offset` of `size` bytes in a structure read into `bytes`, up
// to its first NUL; empty when absent or outside the structure.
inline std::string VarText(const std::vector<unsigned char>& bytes, DWORD size, DWORD offset) {
  if (size == 0 || offset + size > bytes.size()) return "";
  return std::string(reinterpret_cast<const char*>(bytes.data() + offset), size).c_str();
}

}  // namespace telephony
