#pragma once

#include <string>

#include "service/security/certificate_maker.h"

// Withdraws a certificate of a site: adds it to the authority's certificate
// revocation list (PEM, signed by the authority, valid as long as the
// authority), which the service checks every client against. The list is
// made at the first revocation and keeps every entry after; it is replaced
// whole, never left half written (mode 0644).

enum class RevocationResult { Revoked, AlreadyRevoked, Failed };

// Adds the certificate in `certificateFile`, which `issuer` must have
// signed, to the list in `listFile` and signs the list anew. Failed with a
// readable reason in `*problem` when the authority, the certificate or an
// existing list cannot be read or do not belong together, or the list
// cannot be written.
RevocationResult RevokeCertificate(const CCertificateFiles& issuer, const std::string& certificateFile,
                                   const std::string& listFile, std::string* problem);
