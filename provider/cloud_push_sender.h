#pragma once

#include <memory>
#include <string>

class LineConfiguration;

// Sends the push message that makes a line's phone dial a number (Cloud mode,
// and the fallback when a phone does not answer a dial request). Called on
// the telephony service's request threads, one call at a time per line.
class ICloudPushSender {
 public:
  virtual ~ICloudPushSender() = default;
  // True when the push service accepted the message for the phone of
  // `configuration`; every failure is traced by the sender.
  virtual bool SendPush(const LineConfiguration& configuration, const std::string& number) = 0;
  // What the last SendPush learned from the push services, as one short line
  // of words (empty when nothing is known).
  virtual std::string LastStatus() const { return {}; }
};

// The sender a new line uses: the registration query and the push over
// HTTP, configured by the line's push settings and the provider key's push
// values (provider/cloud_push_settings.h).
std::unique_ptr<ICloudPushSender> CreateCloudPushSender();
