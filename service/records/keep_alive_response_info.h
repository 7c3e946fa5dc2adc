#pragma once

#include "common/xml/serializable.h"

// Service to clients: the answer to a CKeepAliveRequestInfo. Has no members.
class CKeepAliveResponseInfo : public xmls::Serializable {
 public:
  CKeepAliveResponseInfo() { setClassName("CKeepAliveResponseInfo"); }
};
