#pragma once

#include <string>

// The JSON body of a push message. The registration identifier comes from
// the query service and the message carries a number and PIN from the
// line's settings: neither may end its string early and add fields of its
// own, so both are written as escaped JSON string literals (ordinary values
// come out unchanged).
// {"registration_ids":[ "%s" ], "time_to_live":%d, "data":{"message": "%s"}}
std::string FormatPushBody(const std::string& registrationID, int timeToLive, const std::string& message);
