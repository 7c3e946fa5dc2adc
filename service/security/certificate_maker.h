#pragma once

#include <chrono>
#include <string>
#include <vector>

// Makes the certificates of a site's line sharing with a few choices
// instead of OpenSSL's many: a self-signed authority, the service's
// certificate for its host name, and client certificates whose
// organisational unit carries the role (client_role.h). Keys are EC P-256,
// written with mode 0600; certificates are PEM, mode 0644. Files are
// replaced whole, never left half written.
struct CCertificateFiles {
  std::string certificateFile;
  std::string keyFile;
};

struct CCertificateRequest {
  enum class Kind { Authority, Server, Client };

  Kind kind = Kind::Client;
  std::string commonName;             // the site, the host name, or the client's name
  std::vector<std::string> units;     // organisational units of the subject
  std::vector<std::string> hostNames; // Server: names and addresses a client may dial
  std::chrono::system_clock::time_point notBefore = std::chrono::system_clock::now();
  std::chrono::system_clock::time_point notAfter = notBefore + std::chrono::hours(24 * 730);
  // False: a certificate or key already at the output is kept and the
  // request fails, since replacing a key (above all the authority's)
  // makes everything signed with it useless.
  bool replaceExisting = false;
};

// Makes a key and a certificate for `request`, signed by `issuer` (an
// authority made here before), or self-signed for an Authority (`issuer`
// is then ignored), and writes them to `output`. False with a readable
// reason in `*problem` when the issuer cannot be read, an output file
// exists and may not be replaced, or a file cannot be written.
bool MakeCertificate(const CCertificateRequest& request, const CCertificateFiles& issuer,
                     const CCertificateFiles& output, std::string* problem);
