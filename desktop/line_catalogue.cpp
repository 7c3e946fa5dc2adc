#include "desktop/line_catalogue.h"

namespace desktop {
namespace {

std::string Field(const std::vector<unsigned char>& bytes, DWORD size, DWORD offset) {
  if (size == 0 || offset + size > bytes.size()) return "";
  return std::string(reinterpret_cast<const char*>(bytes.data() + offset), size).c_str();
}

// Calls a structure-filling function with a buffer grown to the size it needs.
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

}  // namespace

std::vector<LineDescription> ReadLines(HLINEAPP app, DWORD count) {
  std::vector<LineDescription> lines;
  for (DWORD device = 0; device < count; ++device) {
    LineDescription line;
    line.device = device;
    LINEEXTENSIONID extension{};
    if (lineNegotiateAPIVersion(app, device, TAPI_VERSION1_4, TAPI_CURRENT_VERSION, &line.apiVersion,
                                &extension) != 0) {
      line.apiVersion = 0;
    }
    std::vector<unsigned char> bytes;
    if (line.apiVersion != 0 && ReadGrowing<LINEDEVCAPS>(&bytes, [&](LINEDEVCAPS* caps) {
                                  return lineGetDevCapsA(app, device, line.apiVersion, 0, caps);
                                }) == 0) {
      const auto* caps = reinterpret_cast<const LINEDEVCAPS*>(bytes.data());
      line.name = Field(bytes, caps->dwLineNameSize, caps->dwLineNameOffset);
      line.provider = Field(bytes, caps->dwProviderInfoSize, caps->dwProviderInfoOffset);
    }
    lines.push_back(line);
  }
  return lines;
}

bool LineInService(HLINE line, std::string* problem) {
  std::vector<unsigned char> bytes;
  if (ReadGrowing<LINEDEVSTATUS>(&bytes,
                                 [line](LINEDEVSTATUS* s) { return lineGetLineDevStatusA(line, s); }) != 0) {
    *problem = "the line does not tell its state";
    return false;
  }
  const auto* status = reinterpret_cast<const LINEDEVSTATUS*>(bytes.data());
  if ((status->dwDevStatusFlags & LINEDEVSTATUSFLAGS_INSERVICE) == 0) {
    *problem = "the line is out of service";
    return false;
  }
  if ((status->dwDevStatusFlags & LINEDEVSTATUSFLAGS_CONNECTED) == 0) {
    const std::string reason = Field(bytes, status->dwDevSpecificSize, status->dwDevSpecificOffset);
    *problem = "the line is out of service: its phone is not connected" +
               (reason.empty() ? "" : " (" + reason + ")");
    return false;
  }
  return true;
}

void ReadCaller(HCALL call, std::string* number, std::string* name) {
  std::vector<unsigned char> bytes;
  if (ReadGrowing<LINECALLINFO>(&bytes,
                                [call](LINECALLINFO* info) { return lineGetCallInfoA(call, info); }) != 0) {
    return;
  }
  const auto* info = reinterpret_cast<const LINECALLINFO*>(bytes.data());
  *number = Field(bytes, info->dwCallerIDSize, info->dwCallerIDOffset);
  *name = Field(bytes, info->dwCallerIDNameSize, info->dwCallerIDNameOffset);
}

}  // namespace desktop
