#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "provider/cloud_push_settings.h"

// The two HTTP requests of the cloud push: the registration query (which push
// registration identifier belongs to a user) and the push message itself.
// Both run synchronously on the caller's thread and append user-readable
// outcome texts to `status` (owned by the caller; nothing else goes there).
// Each request has its own response buffer, so concurrent pushes in one
// process do not see each other's answers. An answer body longer than
// kMaxResponseSize ends the request as a failed transfer, traced and
// reported in `status` like any other.
class CGoogleCloudMessaging {
 public:
  // Far above a registration identifier or the push service's verdict.
  static constexpr std::size_t kMaxResponseSize = 64 * 1024;

  CGoogleCloudMessaging() = delete;

  // Posts a multipart form with the one field "userid" to `queryURL`. True
  // with the whole answer body in `registrationID`, unless the transfer
  // failed or the answer is exactly "User not found".
  static bool getRegistrationID(std::ostream& status, std::string& registrationID, const std::string& userID,
                                const std::string& queryURL, const CloudPushSettings& settings);

  // Posts the push message for `registrationID` to the settings' send
  // endpoint. True when the answer contains "\"success\":1".
  static bool sendGCMMessage(int timeToLive, std::ostream& status, const std::string& serverKey,
                             const std::string& registrationID, const std::string& message,
                             const CloudPushSettings& settings);
};

// The push message text the phone app receives for a dial request.
std::string MakeCallPushMessage(const std::string& number, const std::string& pin);

// The push body as it may be traced: the PIN of the message replaced by a
// fixed mask, so neither it nor its length reaches the trace.
std::string MaskPushMessagePin(const std::string& text);

// Has the phone of `userID` dial `number`: queries its registration
// identifier at `queryURL`, then pushes the dial request with `pin`. True
// when the push service accepted the message.
bool gcm_makecall(int timeToLive, std::ostream& status, const std::string& userID, const std::string& pin,
                  const std::string& number, const std::string& queryURL, const CloudPushSettings& settings);
