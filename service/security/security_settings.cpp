/*
 * Loads the machine's security settings from the config store under kSecurityKey, with missing
 * strings empty and a missing TLS switch 0. The three client limits fall back to their defaults
 * when they are missing or 0. RevocationList then decides which revocation list the service uses.
 */
#include "service/security/security_settings.h"

#include <filesystem>

#include "common/config_store.h"

CSecuritySettings CSecuritySettings::Read() {
  CSecuritySettings settings;
  const std::string key = kSecurityKey;
  settings.AllowedClients = readConfigString(key, "AllowedClients", "");
  // The value is kept as stored; UsesTls treats any non-zero value as on.
  settings.TlsEnabled = readConfigDWORD(key, "TlsEnabled", 0);
  settings.CaFile = readConfigString(key, "CaFile", "");
  settings.ServerCertificateFile = readConfigString(key, "ServerCertificateFile", "");
  settings.ServerKeyFile = readConfigString(key, "ServerKeyFile", "");
  settings.ClientCertificateFile = readConfigString(key, "ClientCertificateFile", "");
  settings.ClientKeyFile = readConfigString(key, "ClientKeyFile", "");
  settings.CrlFile = readConfigString(key, "CrlFile", "");
  // A stored 0 means the default, so a limit is never 0: a MaxClients of 0 becomes 500.
  const auto positive = [&](const char* name, uint32_t fallback) {
    const uint32_t value = readConfigDWORD(key, name, fallback);
    return value == 0 ? fallback : value;
  };
  settings.MaxClients = positive("MaxClients", kDefaultMaxClients);
  settings.MaxClientsPerAddress = positive("MaxClientsPerAddress", kDefaultMaxClientsPerAddress);
  settings.FirstMessageSeconds = positive("FirstMessageSeconds", kDefaultFirstMessageSeconds);
  return settings;
}

std::string CSecuritySettings::RevocationList() const {
  // An explicit CrlFile is returned as set, without checking that it exists; with no CaFile there
  // is no place to look beside, so the result is empty.
  if (!CrlFile.empty() || CaFile.empty()) return CrlFile;
  // For a CaFile of certs/ca.pem this looks for certs/crl.pem; a filesystem error counts as
  // absent.
  const std::filesystem::path beside = std::filesystem::path(CaFile).parent_path() / kRevocationListName;
  std::error_code error;
  return std::filesystem::exists(beside, error) ? beside.string() : std::string();
}
