/*
 * Derives a client's role from the organisational units of its verified certificate. It also
 * decides which messages need the administrator role: every CServerConfiguration, and a
 * CClientRequestInfo only for the TAPI restart and default-address requests.
 */
#include "service/security/client_role.h"

#include <algorithm>

#include "service/records/enumerated_members.h"

CClientRole RoleFromCertificate(const platform::PeerCertificate& certificate) {
  const auto& units = certificate.organisationalUnits;
  // The match is exact and case-sensitive. Any other unit set, including one without the agent
  // unit, yields Agent.
  return std::find(units.begin(), units.end(), kAdministratorUnit) != units.end() ? CClientRole::Administrator
                                                                                  : CClientRole::Agent;
}

const char* RoleName(CClientRole role) { return role == CClientRole::Administrator ? "administrator" : "agent"; }

bool IsAdministrativeMessage(const std::string& className, int clientRequest) {
  if (className == "CServerConfiguration") return true;
  return className == "CClientRequestInfo" && (clientRequest == CClientRequest::REQUEST_TAPIRESTART ||
                                               clientRequest == CClientRequest::REQUEST_SETDEFAULTADDRESS);
}
