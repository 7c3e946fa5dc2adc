/*
 * Sets a socket client's TLS from the stored security settings. With TLS off, the connection is
 * plain. Otherwise client credentials are loaded; if loading fails, the function returns false
 * with the reason in *problem and leaves the client untouched.
 */
#include "service/security/machine_client_tls.h"

#include <utility>

#include "service/security/security_settings.h"

bool UseMachineClientTls(platform::CSocketClient& client, std::string* problem) {
  const CSecuritySettings settings = CSecuritySettings::Read();
  if (!settings.UsesTls()) {
    client.SetTls(nullptr);
    return true;
  }
  auto credentials =
      platform::CTlsCredentials::Load(platform::CTlsCredentials::Side::kClient, settings.ClientFiles(), problem);
  if (!credentials) {
    return false;
  }
  client.SetTls(std::move(credentials));
  return true;
}
