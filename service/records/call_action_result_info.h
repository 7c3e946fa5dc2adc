#pragma once

#include "common/xml/serializable.h"

// Service to clients: the outcome of a call action a client requested.
class CCallActionResultInfo : public xmls::Serializable {
 public:
  CCallActionResultInfo();

  xmls::xInt AddressID;  // device id of the line that carried out the action
  xmls::xString AddressName;
  xmls::xString CallID;  // from the request
  xmls::xInt RequestID;  // from the request
  // Request number (positive) when the telephony function accepted the
  // action, or its negative LINEERR_ code when it refused at once.
  xmls::xInt CallActionResult;
  xmls::xInt Error;  // 0 on success, else the LINEERR_ code
};
