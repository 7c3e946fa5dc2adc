#pragma once

#include <cstdint>
#include <string>

#include "platform/net/tls_credentials.h"

// The line-sharing security settings of one machine, in the registry store
// below kSecurityKey. They live apart from the service configuration on
// purpose: a client can replace that configuration over the network, but
// only the machine's administrator can write these.
//
// The service reads AllowedClients, TlsEnabled, CaFile and the Server*
// files; the agent and the console read TlsEnabled, CaFile and the Client*
// files. A plain value type; reading has no side effects.
struct CSecuritySettings {
  static constexpr const char* kSecurityKey = "Software\\Zentavrix\\Kestavon\\Security";

  std::string AllowedClients;     // CIDR networks, separated by commas or spaces; empty: everyone
  uint32_t TlsEnabled = 0;        // 1: TLS with certificates on both sides
  std::string CaFile;             // the site's authority (PEM)
  std::string ServerCertificateFile;
  std::string ServerKeyFile;
  std::string ClientCertificateFile;
  std::string ClientKeyFile;

  // The settings as stored; a missing value keeps its default (TLS off,
  // everyone allowed).
  static CSecuritySettings Read();

  bool UsesTls() const { return TlsEnabled != 0; }
  platform::TlsFiles ServerFiles() const { return {CaFile, ServerCertificateFile, ServerKeyFile}; }
  platform::TlsFiles ClientFiles() const { return {CaFile, ClientCertificateFile, ClientKeyFile}; }
};
