/*
 * Names the class and binds its three text fields for xmls serialization.
 */
#include "service/records/user_state_info.h"

CUserStateInfo::CUserStateInfo() {
  setClassName("CUserStateInfo");
  addMember("TAC", &TAC);
  addMember("DisplayName", &DisplayName);
  addMember("UserStateString", &UserStateString);
}
