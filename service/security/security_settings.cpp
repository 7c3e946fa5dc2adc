#include "service/security/security_settings.h"

#include "common/config_store.h"

CSecuritySettings CSecuritySettings::Read() {
  CSecuritySettings settings;
  const std::string key = kSecurityKey;
  settings.AllowedClients = readConfigString(key, "AllowedClients", "");
  settings.TlsEnabled = readConfigDWORD(key, "TlsEnabled", 0);
  settings.CaFile = readConfigString(key, "CaFile", "");
  settings.ServerCertificateFile = readConfigString(key, "ServerCertificateFile", "");
  settings.ServerKeyFile = readConfigString(key, "ServerKeyFile", "");
  settings.ClientCertificateFile = readConfigString(key, "ClientCertificateFile", "");
  settings.ClientKeyFile = readConfigString(key, "ClientKeyFile", "");
  return settings;
}
