#pragma once

#include <string>

#include "platform/net/peer_certificate.h"

// What a client of the service may do. The role travels in the client
// certificate as an organisational unit of its subject; the certificate
// maker writes exactly these texts.
enum class CClientRole {
  Agent,          // calls only
  Administrator,  // calls and the service's configuration
};

inline constexpr const char* kAgentUnit = "Kestavon Agent";
inline constexpr const char* kAdministratorUnit = "Kestavon Administrator";

// The role a verified certificate grants: administrator only when one of
// its units says so exactly; anything else is an agent, the lesser right.
CClientRole RoleFromCertificate(const platform::PeerCertificate& certificate);

// "agent" or "administrator", for traces.
const char* RoleName(CClientRole role);

// True when a message of `className` (with client request code
// `clientRequest` for a CClientRequestInfo) changes the service itself, so
// that only an administrator may send it.
bool IsAdministrativeMessage(const std::string& className, int clientRequest);
