#pragma once

#include <cstddef>
#include <span>

#include "telephony/tapi_contract.h"

// Turns a structure filled by a provider (texts UTF-16) into the structure an
// "A" function hands to the application (texts UTF-8). Texts can grow in
// UTF-8, so the variable part is laid out again in the application's buffer,
// item by item in field order, as far as its dwTotalSize allows.
namespace telephony {

// One Size/Offset pair of a structure (the Offset field follows the Size
// field); `text` items are converted, the others copied as they are.
struct VarField {
  std::size_t sizeFieldOffset;
  bool text;
};

// `wide` holds `wideTotal` bytes of a structure with a fixed part of
// `fixedSize` bytes and the items `fields`; `out` is the application's buffer
// with its dwTotalSize set (at least `fixedSize`). Items whose offset and size
// lie outside the provider's used bytes are dropped. dwNeededSize becomes the
// larger of the provider's needed size and the size of the converted items,
// so a caller that grows its buffer to it receives every item.
void NarrowVarStructure(const unsigned char* wide, DWORD wideTotal, DWORD fixedSize,
                        std::span<const VarField> fields, unsigned char* out);

// The items of the structures the "A" functions convert.
std::span<const VarField> DevCapsFields();
std::span<const VarField> CallInfoFields();
std::span<const VarField> LineDevStatusFields();

}  // namespace telephony
