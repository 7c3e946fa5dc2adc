#pragma once

#include "common/xml/serializable.h"

// Client to service: asks for a CKeepAliveResponseInfo. Has no members.
class CKeepAliveRequestInfo : public xmls::Serializable {
 public:
  CKeepAliveRequestInfo() { setClassName("CKeepAliveRequestInfo"); }
};
