#pragma once

#include <cstdint>

#include "common/xml/serializable.h"
#include "service/records/enumerated_members.h"

// Client to service: act on a call. The result comes back as a
// CCallActionResultInfo carrying the same CallID and RequestID.
class CCallActionInfo : public xmls::Serializable {
 public:
  CCallActionInfo();

  xmls::xString CallID;  // chosen by the client for a new outgoing call
  xmls::xInt RequestID;  // the client's number, echoed in the result
  CCallAction CallAction;
  xmls::xString PhoneNumber;  // number to dial or to pick up from
  xmls::xString GroupID;      // carried, not used by the service

  // Not a member of the message: the client connection it came from (0 for
  // the service's own), so queue limits can be kept per client.
  std::uint64_t ClientConnection = 0;
};
