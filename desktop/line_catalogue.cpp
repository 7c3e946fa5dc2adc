/*
 * Reads line and call details through TAPI queries that return variable-length structures.
 * ReadGrowing fills a byte buffer, and VarText takes strings out of it by size and offset.
 * ReadLines lists the devices of an initialized application, while LineInService, LineProblem and
 * ReadCaller query an open line or call.
 */
#include "desktop/line_catalogue.h"

#include "telephony/var_struct_reading.h"

namespace desktop {

// Every device from 0 to count-1 gets an entry, even when version negotiation or reading its caps
// fails. Such an entry has apiVersion 0 and an empty name and provider.
std::vector<LineDescription> ReadLines(HLINEAPP app, DWORD count) {
  std::vector<LineDescription> lines;
  for (DWORD device = 0; device < count; ++device) {
    LineDescription line;
    line.device = device;
    LINEEXTENSIONID extension{};
    // Negotiates a version between 1.4 and the current one; a failure leaves the line marked
    // unusable with 0.
    if (lineNegotiateAPIVersion(app, device, TAPI_VERSION1_4, TAPI_CURRENT_VERSION, &line.apiVersion,
                                &extension) != 0) {
      line.apiVersion = 0;
    }
    std::vector<unsigned char> bytes;
    // The caps are read only with a negotiated version, since lineGetDevCaps needs one.
    if (line.apiVersion != 0 && telephony::ReadGrowing<LINEDEVCAPS>(&bytes, [&](LINEDEVCAPS* caps) {
                                  return lineGetDevCapsA(app, device, line.apiVersion, 0, caps);
                                }) == 0) {
      const auto* caps = reinterpret_cast<const LINEDEVCAPS*>(bytes.data());
      line.name = telephony::VarText(bytes, caps->dwLineNameSize, caps->dwLineNameOffset);
      line.provider = telephony::VarText(bytes, caps->dwProviderInfoSize, caps->dwProviderInfoOffset);
    }
    lines.push_back(line);
  }
  return lines;
}

bool LineInService(HLINE line, std::string* problem) {
  std::vector<unsigned char> bytes;
  if (telephony::ReadGrowing<LINEDEVSTATUS>(
          &bytes, [line](LINEDEVSTATUS* s) { return lineGetLineDevStatusA(line, s); }) != 0) {
    *problem = "the line does not tell its state";
    return false;
  }
  const auto* status = reinterpret_cast<const LINEDEVSTATUS*>(bytes.data());
  // Checks in order, in service and then connected; the first missing flag sets the problem. The
  // device-specific text is added only when it is not empty.
  if ((status->dwDevStatusFlags & LINEDEVSTATUSFLAGS_INSERVICE) == 0) {
    *problem = "the line is out of service";
    return false;
  }
  if ((status->dwDevStatusFlags & LINEDEVSTATUSFLAGS_CONNECTED) == 0) {
    const std::string reason =
        telephony::VarText(bytes, status->dwDevSpecificSize, status->dwDevSpecificOffset);
    *problem = "the line is out of service: its phone is not connected" +
               (reason.empty() ? "" : " (" + reason + ")");
    return false;
  }
  return true;
}

std::string LineProblem(HLINE line) {
  std::vector<unsigned char> bytes;
  if (telephony::ReadGrowing<LINEDEVSTATUS>(
          &bytes, [line](LINEDEVSTATUS* s) { return lineGetLineDevStatusA(line, s); }) != 0) {
    // Empty when the status cannot be read, the same as when the line gives no text.
    return {};
  }
  const auto* status = reinterpret_cast<const LINEDEVSTATUS*>(bytes.data());
  return telephony::VarText(bytes, status->dwDevSpecificSize, status->dwDevSpecificOffset);
}

void ReadCaller(HCALL call, std::string* number, std::string* name) {
  std::vector<unsigned char> bytes;
  if (telephony::ReadGrowing<LINECALLINFO>(
          &bytes, [call](LINECALLINFO* info) { return lineGetCallInfoA(call, info); }) != 0) {
    // On failure both outputs are left unchanged.
    return;
  }
  const auto* info = reinterpret_cast<const LINECALLINFO*>(bytes.data());
  *number = telephony::VarText(bytes, info->dwCallerIDSize, info->dwCallerIDOffset);
  *name = telephony::VarText(bytes, info->dwCallerIDNameSize, info->dwCallerIDNameOffset);
}

}  // namespace desktop
