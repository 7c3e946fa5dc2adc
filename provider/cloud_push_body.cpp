/*
 * Builds the push service's JSON request body by placing the registration ID, time to live and
 * message into a fixed template, with both strings escaped by JsonStringText first.
 */
#include "provider/cloud_push_body.h"

#include <cstdio>

namespace {

// The text of a JSON string literal for `value`.
std::string JsonStringText(const std::string& value) {
  std::string text;
  text.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte < 0x20) {
      char escaped[7];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      text += escaped;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

std::string FormatPushBody(const std::string& registrationID, int timeToLive, const std::string& message) {
  return "{\"registration_ids\":[ \"" + JsonStringText(registrationID) + "\" ], \"time_to_live\":" +
         std::to_string(timeToLive) + ", \"data\":{\"message\": \"" + JsonStringText(message) + "\"}}";
}
