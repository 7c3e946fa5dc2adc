/*
 * Copies a provider's UTF-16 structure into the application's buffer. The fixed part is copied
 * whole. Each listed Size/Offset item is then read from the wide buffer, converted or copied, and
 * appended in table order, with dwNeededSize and dwUsedSize kept as AppendVarData keeps them. The
 * three tables name the items of LINEDEVCAPS, LINECALLINFO and LINEDEVSTATUS.
 */
#include "telephony/var_struct_narrowing.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/text_conversion.h"
#include "telephony/var_struct.h"

namespace telephony {
namespace {

// memcpy reads a DWORD at any offset, aligned or not.
DWORD ReadDword(const unsigned char* base, std::size_t offset) {
  DWORD value = 0;
  std::memcpy(&value, base + offset, sizeof(value));
  return value;
}

void WriteDword(unsigned char* base, std::size_t offset, DWORD value) {
  std::memcpy(base + offset, &value, sizeof(value));
}

// Table order is the order in which items are laid out in the output; entries marked false are
// copied byte for byte.
constexpr VarField kDevCaps[] = {
    {offsetof(LINEDEVCAPS, dwProviderInfoSize), true},    {offsetof(LINEDEVCAPS, dwSwitchInfoSize), true},
    {offsetof(LINEDEVCAPS, dwLineNameSize), true},        {offsetof(LINEDEVCAPS, dwTerminalCapsSize), false},
    {offsetof(LINEDEVCAPS, dwTerminalTextSize), true},    {offsetof(LINEDEVCAPS, dwDevSpecificSize), false},
    {offsetof(LINEDEVCAPS, dwDeviceClassesSize), true},
};

constexpr VarField kCallInfo[] = {
    {offsetof(LINECALLINFO, dwCallerIDSize), true},          {offsetof(LINECALLINFO, dwCallerIDNameSize), true},
    {offsetof(LINECALLINFO, dwCalledIDSize), true},          {offsetof(LINECALLINFO, dwCalledIDNameSize), true},
    {offsetof(LINECALLINFO, dwConnectedIDSize), true},       {offsetof(LINECALLINFO, dwConnectedIDNameSize), true},
    {offsetof(LINECALLINFO, dwRedirectionIDSize), true},     {offsetof(LINECALLINFO, dwRedirectionIDNameSize), true},
    {offsetof(LINECALLINFO, dwRedirectingIDSize), true},     {offsetof(LINECALLINFO, dwRedirectingIDNameSize), true},
    {offsetof(LINECALLINFO, dwAppNameSize), true},           {offsetof(LINECALLINFO, dwDisplayableAddressSize), true},
    {offsetof(LINECALLINFO, dwCalledPartySize), true},       {offsetof(LINECALLINFO, dwCommentSize), true},
    {offsetof(LINECALLINFO, dwDisplaySize), true},           {offsetof(LINECALLINFO, dwUserUserInfoSize), false},
    {offsetof(LINECALLINFO, dwHighLevelCompSize), false},    {offsetof(LINECALLINFO, dwLowLevelCompSize), false},
    {offsetof(LINECALLINFO, dwChargingInfoSize), false},     {offsetof(LINECALLINFO, dwTerminalModesSize), false},
    {offsetof(LINECALLINFO, dwDevSpecificSize), false},      {offsetof(LINECALLINFO, dwCallDataSize), false},
    {offsetof(LINECALLINFO, dwSendingFlowspecSize), false},  {offsetof(LINECALLINFO, dwReceivingFlowspecSize), false},
};

// The device-specific part is the provider's own data: copied as it is.
constexpr VarField kLineDevStatus[] = {
    {offsetof(LINEDEVSTATUS, dwTerminalModesSize), false},
    {offsetof(LINEDEVSTATUS, dwDevSpecificSize), false},
};

}  // namespace

std::span<const VarField> DevCapsFields() { return kDevCaps; }
std::span<const VarField> CallInfoFields() { return kCallInfo; }
std::span<const VarField> LineDevStatusFields() { return kLineDevStatus; }

void NarrowVarStructure(const unsigned char* wide, DWORD wideTotal, DWORD fixedSize,
                        std::span<const VarField> fields, unsigned char* out) {
  // The fixed-part copy overwrites dwTotalSize, so the application's own value is saved first and
  // put back.
  const DWORD outTotal = ReadDword(out, 0);
  std::memcpy(out, wide, fixedSize);
  WriteDword(out, 0, outTotal);
  const DWORD wideNeeded = ReadDword(wide, 4);
  // Clamping to wideTotal keeps every accepted item inside the bytes the provider was handed.
  const DWORD wideUsed = std::min(ReadDword(wide, 8), wideTotal);

  DWORD needed = fixedSize;
  DWORD used = fixedSize;
  for (const VarField& field : fields) {
    const DWORD size = ReadDword(wide, field.sizeFieldOffset);
    const DWORD offset = ReadDword(wide, field.sizeFieldOffset + 4);
    // The copied Size/Offset pair describes the wide layout, so it is cleared; an item that is
    // skipped or does not fit stays 0/0.
    WriteDword(out, field.sizeFieldOffset, 0);
    WriteDword(out, field.sizeFieldOffset + 4, 0);
    // offset is checked against wideUsed before the subtraction, so wideUsed - offset cannot wrap.
    if (size == 0 || offset < fixedSize || offset > wideUsed || size > wideUsed - offset) {
      continue;
    }
    std::string bytes;
    if (field.text) {
      // An odd byte count drops its last byte; if the converted bytes do not end in a NUL, one is
      // appended.
      std::u16string units(size / 2, u'\0');
      std::memcpy(units.data(), wide + offset, units.size() * 2);
      bytes = platform::ToSingleByte(units);
      if (bytes.empty() || bytes.back() != '\0') {
        bytes.push_back('\0');
      }
    } else {
      bytes.assign(reinterpret_cast<const char*>(wide + offset), size);
    }
    const auto length = static_cast<DWORD>(bytes.size());
    needed += length;
    // Items that do not fit still add to needed, and the loop goes on, so a later, smaller item
    // can still land. With 10 spare bytes, a 20-byte item is skipped and a following 4-byte item
    // is placed right after the fixed part.
    if (used <= outTotal && length <= outTotal - used) {
      std::memcpy(out + used, bytes.data(), length);
      WriteDword(out, field.sizeFieldOffset, length);
      WriteDword(out, field.sizeFieldOffset + 4, used);
      used += length;
    }
  }
  // The provider's dwNeededSize can count items it could not fit in its own buffer, which needed
  // never saw, so the larger of the two is reported.
  WriteDword(out, 4, std::max(needed, wideNeeded));
  WriteDword(out, 8, used);
}

}  // namespace telephony
