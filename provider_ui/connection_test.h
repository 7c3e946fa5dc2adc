#pragma once

#include <string>

class LineConfiguration;

// The connection test of a Cloud line: has the phone dial a number through
// the cloud push, as a call on the line would.

// Characters of the number taken.
inline constexpr std::size_t kMaxTestNumber = 29;

struct ConnectionTestResult {
  bool sent = false;  // the push service accepted the message
  std::string text;   // what the user is shown
};

// The cloud ID with everything but its decimal digits dropped.
std::string CloudIdDigits(const std::string& cloudId);

// Sends the dial push for `number` (as typed) with the line's cloud ID, PIN,
// time to live and query address. An empty number sends nothing and asks
// for one. Only a Cloud line is tested (otherwise nothing is sent and the
// text is empty).
ConnectionTestResult RunConnectionTest(const LineConfiguration& config, const std::string& number);
