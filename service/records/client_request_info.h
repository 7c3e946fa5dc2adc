#pragma once

#include <cstdint>

#include "common/xml/serializable.h"
#include "service/records/enumerated_members.h"

// Client to service: a request about the service as a whole.
class CClientRequestInfo : public xmls::Serializable {
 public:
  CClientRequestInfo();

  xmls::xInt RequestID;
  xmls::xString Param1;  // for REQUEST_SETDEFAULTADDRESS: the new default line
  CClientRequest ClientRequest;

  // Not a member of the message: the client connection it came from (0 for
  // the service's own), so queue limits can be kept per client.
  std::uint64_t ClientConnection = 0;
};
