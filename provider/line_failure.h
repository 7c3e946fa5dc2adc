#pragma once

#include <string>

// Why a line's link to its phone or its last dial failed. The telephony
// completion codes cannot carry it (a failed dial is always
// LINEERR_OPERATIONFAILED), so the line keeps it and tells it in its device
// status, in words a user understands.
enum class LineFailureCode {
  kNone,
  kConnectionRefused,  // nothing listens at the phone's address and port
  kHostNotFound,       // the phone's host name does not resolve
  kNoRoute,            // no network path to the phone's address
  kConnectTimedOut,    // the phone's address did not answer the connect
  kConnectFailed,      // any other connect error (detail: the system's text)
  kPortUnavailable,    // the serial port of the phone does not open (detail: port and why)
  kNotConnected,       // a dial while the link is down, cause unknown
  kNoDialAnswer,       // the phone did not acknowledge the dial request
  kBridgeSilent,       // BluetoothHFP: the hands-free bridge did not take the dial
  kWrongPin,           // the phone's messages do not open with the line's PIN
  kNoNumber,           // nothing dialable was left of the number
  kCloudPushFailed,    // the push service did not take the message
  kProgramNotStarted,  // Application mode: the program did not start
  kCannotDial,         // the line has no way to dial in its connection mode
  kNoAddress,          // WLAN: the line has no phone address (IP/host name) set
};

struct LineFailure {
  LineFailureCode code = LineFailureCode::kNone;
  std::string detail;  // optional words that follow the reason
};

// The failure in words, e.g. "connection refused"; empty for kNone.
std::string DescribeLineFailure(const LineFailure& failure);

// The failure a connect attempt that ended with `error` (an errno value)
// stands for; `byName` when the address came from a host name.
LineFailure ConnectFailureFromErrno(int error, bool byName);

// Whether a WLAN line has no address to reach its phone at.
struct WifiConnectionSettings;
bool WifiAddressMissing(const WifiConnectionSettings& wifi);
