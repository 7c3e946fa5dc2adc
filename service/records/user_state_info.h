#pragma once

#include "common/xml/serializable.h"

// Client to service: the user's presence; the service only logs it.
class CUserStateInfo : public xmls::Serializable {
 public:
  CUserStateInfo();

  xmls::xString TAC;
  xmls::xString DisplayName;
  xmls::xString UserStateString;
};
