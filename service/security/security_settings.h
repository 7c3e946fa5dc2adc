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
  // Certificates the site's authority has withdrawn (PEM revocation list,
  // written by kestavon-certs revoke). Empty: kRevocationListName beside
  // CaFile, used when it exists. Service only.
  std::string CrlFile;
  // How many clients the service keeps at once, in all and from one
  // address, and how long a client may stay silent after connecting before
  // its place is given to another when the service is full (0: the
  // default).
  uint32_t MaxClients = kDefaultMaxClients;
  uint32_t MaxClientsPerAddress = kDefaultMaxClientsPerAddress;
  uint32_t FirstMessageSeconds = kDefaultFirstMessageSeconds;

  static constexpr const char* kRevocationListName = "crl.pem";
  // Well below the usual 1024 descriptors of a service, for the lines,
  // the telephony daemon and the log; many agents may share one address
  // behind a terminal server or a translating router.
  static constexpr uint32_t kDefaultMaxClients = 500;
  static constexpr uint32_t kDefaultMaxClientsPerAddress = 100;
  static constexpr uint32_t kDefaultFirstMessageSeconds = 10;

  // The settings as stored; a missing value keeps its default (TLS off,
  // everyone allowed).
  static CSecuritySettings Read();

  bool UsesTls() const { return TlsEnabled != 0; }
  platform::TlsFiles ServerFiles() const { return {CaFile, ServerCertificateFile, ServerKeyFile}; }
  // The service's revocation list: CrlFile when set (it must then exist),
  // else the one beside the authority if it exists; empty: none.
  std::string RevocationList() const;
  platform::TlsFiles ClientFiles() const { return {CaFile, ClientCertificateFile, ClientKeyFile}; }
};
