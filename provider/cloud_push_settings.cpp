/*
 * Builds the push settings from the provider key's values, each falling back to its built-in
 * default; any nonzero "PushVerifyPeer" turns verification on, and RequestTimeoutSeconds is not
 * read, keeping 30.
 */
#include "provider/cloud_push_settings.h"

#include "common/config_store.h"
#include "provider/line_configuration.h"

CloudPushSettings LoadCloudPushSettings() {
  const std::string key = ProviderKeyPath();
  CloudPushSettings settings;
  settings.SendURL = readConfigString(key, "PushSendURL", kDefaultPushSendURL);
  settings.ServerKey = readConfigString(key, "PushServerKey", kDefaultPushServerKey);
  settings.DefaultQueryPath = readConfigString(key, "DefaultQueryPath", kDefaultQueryPath);
  settings.VerifyPeer = readConfigDWORD(key, "PushVerifyPeer", 1) != 0;
  settings.CAFile = readConfigString(key, "PushCAFile", "");
  return settings;
}
