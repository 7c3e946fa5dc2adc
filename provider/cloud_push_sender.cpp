#include "provider/cloud_push_sender.h"

#include <algorithm>
#include <sstream>

#include "common/trace_log.h"
#include "provider/cloud_push_messaging.h"
#include "provider/cloud_push_settings.h"
#include "provider/line_configuration.h"

namespace {

// The services' answers can be long and span lines; a reason a user reads
// is one line of bounded length.
constexpr std::size_t kMaxStatusLength = 200;

std::string OneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    const bool space = c == '\n' || c == '\r' || c == '\t';
    if (static_cast<unsigned char>(c) < 0x20 && !space) continue;
    if (space) {
      if (!line.empty() && line.back() != ' ') line += ' ';
      continue;
    }
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (line.size() > kMaxStatusLength) line = line.substr(0, kMaxStatusLength - 3) + "...";
  return line;
}

// Binds a line's settings to the push: the user identifier as its digits,
// the line's query address or the provider's default, the line's PIN.
class CloudPushSender : public ICloudPushSender {
 public:
  bool SendPush(const LineConfiguration& configuration, const std::string& number) override {
    FunctionTrace trace("CloudPushSender::SendPush()");
    const CloudPushSettings settings = LoadCloudPushSettings();
    const PushConnectionSettings push = configuration.getPushSettings();

    std::string userID = push.UserID;
    std::erase_if(userID, [](char c) { return c < '0' || c > '9'; });
    const std::string& queryURL = push.QueryPath.empty() ? settings.DefaultQueryPath : push.QueryPath;

    std::ostringstream status;
    const bool sent = gcm_makecall(static_cast<int>(push.PushTTL), status, userID, configuration.getUserPIN(),
                                   number, queryURL, settings);
    if (sent) TraceStream(INFO) << "gcm_makecall() successful" << std::endl;
    m_status = OneLine(status.str());
    return sent;
  }
  std::string LastStatus() const override { return m_status; }

 private:
  std::string m_status;  // of the last push
};

}  // namespace

std::unique_ptr<ICloudPushSender> CreateCloudPushSender() {
  return std::make_unique<CloudPushSender>();
}
