/*
 * Runs the Cloud line connection test: reads the line's push settings, falls back to the default
 * query path, truncates the typed number and sends a dial push, returning the status text the push
 * call wrote.
 */
#include "provider_ui/connection_test.h"

#include <sstream>

#include "common/trace_log.h"
#include "provider/cloud_push_messaging.h"
#include "provider/connection_mode.h"
#include "provider/line_configuration.h"
#include "provider_ui/ui_text.h"

std::string CloudIdDigits(const std::string& cloudId) {
  std::string digits;
  for (const char c : cloudId) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

ConnectionTestResult RunConnectionTest(const LineConfiguration& config, const std::string& typed) {
  ConnectionTestResult result;
  if (config.getConnectionMode() != kConnectionModeCloud) return result;
  const PushConnectionSettings push = config.getPushSettings();
  const std::string queryPath = push.QueryPath.empty() ? kDefaultQueryPath : push.QueryPath;
  // The PIN stays out of the trace.
  TraceStream(INFO) << "Testconnection: Name=" << config.getLineName() << " ID=" << push.UserID << " URL=" << queryPath
                    << std::endl;
  // substr caps the number at kMaxTestNumber characters, so a 40-character entry sends its first
  // 29.
  const std::string number = typed.substr(0, kMaxTestNumber);
  if (number.empty()) {
    result.text = UiText(TextId::kEnterValidNumber);
    return result;
  }
  std::ostringstream status;
  // Only the digits of the cloud ID are sent, so "12-34 ab" goes out as "1234".
  result.sent = gcm_makecall(static_cast<int>(push.PushTTL), status, CloudIdDigits(push.UserID), config.getUserPIN(),
                             number, queryPath, LoadCloudPushSettings());
  result.text = status.str();
  return result;
}
