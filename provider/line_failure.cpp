/*
 * Turns a line's failure code and optional detail into the sentence a user sees, and maps a
 * connect call's errno to such a failure. ConnectFailureFromErrno produces the LineFailure values
 * that DescribeLineFailure later words. For the host-not-found, connect-failed, port, cloud-push,
 * program and address codes, the detail is added after a colon. WifiAddressMissing supplies the
 * check behind kNoAddress.
 */
#include "provider/line_failure.h"

#include <cerrno>
#include <cstring>

#include "provider/line_configuration.h"
#include "provider/packet_service_layer_base.h"

namespace {

// An empty detail gives the text alone; otherwise "text: detail", e.g. "host not found" and
// "x.local" give "host not found: x.local".
std::string WithDetail(std::string text, const std::string& detail) {
  return detail.empty() ? text : text + ": " + detail;
}

}  // namespace

std::string DescribeLineFailure(const LineFailure& failure) {
  switch (failure.code) {
    case LineFailureCode::kNone:
      return {};
    case LineFailureCode::kConnectionRefused:
      return "connection refused";
    case LineFailureCode::kHostNotFound:
      return WithDetail("host not found", failure.detail);
    case LineFailureCode::kNoRoute:
      return "no route to the phone";
    case LineFailureCode::kConnectTimedOut:
      return "the phone did not accept the connection in time";
    case LineFailureCode::kConnectFailed:
      return WithDetail("the connection to the phone failed", failure.detail);
    case LineFailureCode::kPortUnavailable:
      return WithDetail("the phone's serial port cannot be opened", failure.detail);
    case LineFailureCode::kNotConnected:
      return "the phone is not connected";
    case LineFailureCode::kNoDialAnswer: {
      // The text reports twice the make-call acknowledge timeout in whole seconds, rounded down by
      // integer division: a 2500 ms timeout gives 5000 / 1000 = 5, so "within 5 s".
      constexpr uint32_t seconds = 2 * PacketServiceLayerBase::kMakeCallAckTimeoutMs / 1000;
      return "the phone did not answer within " + std::to_string(seconds) + " s";
    }
    case LineFailureCode::kBridgeSilent:
      return "the hands-free bridge did not answer (is it running?)";
    case LineFailureCode::kWrongPin:
      return "the phone refused this line's PIN (the phone and the line do not read each other's messages): "
             "set the phone's PIN for the line with qline pin LINE";
    case LineFailureCode::kNoNumber:
      return "the number has nothing to dial";
    case LineFailureCode::kCloudPushFailed:
      return WithDetail("the cloud push failed", failure.detail);
    case LineFailureCode::kProgramNotStarted:
      return WithDetail("the program could not be started", failure.detail);
    case LineFailureCode::kCannotDial:
      return "the line cannot dial in its connection mode";
    case LineFailureCode::kNoAddress:
      return WithDetail("the line has no phone address (IP/host name in the phone's settings)", failure.detail);
  }
  // Reached only for a code value outside the listed enumerators, which is then described as
  // nothing, like kNone.
  return {};
}

LineFailure ConnectFailureFromErrno(int error, bool byName) {
  switch (error) {
    case ECONNREFUSED:
      return {LineFailureCode::kConnectionRefused, {}};
    case EHOSTUNREACH:
    case ENETUNREACH:
      return {LineFailureCode::kNoRoute, {}};
    case ETIMEDOUT:
      return {LineFailureCode::kConnectTimedOut, {}};
    // The detail is set only for the literal-address case; for a name the reason alone reads "host
    // not found".
    case EDESTADDRREQ:
      // No usable address: a name that did not resolve, or none configured.
      return byName ? LineFailure{LineFailureCode::kHostNotFound, {}}
                    : LineFailure{LineFailureCode::kConnectFailed, "no valid address configured"};
    default:
      // Any other errno keeps the system's text as detail, so the user sees "the connection to the
      // phone failed: " followed by that text.
      return {LineFailureCode::kConnectFailed, std::strerror(error)};
  }
}

bool WifiAddressMissing(const WifiConnectionSettings& wifi) {
  // An address is present when either field is set; only both empty counts as missing.
  return wifi.Hostname.empty() && wifi.IPAddress.empty();
}
