/*
 * Registers the call action fields by their XML names; ClientConnection is not registered, so it
 * never travels in the XML.
 */
#include "service/records/call_action_info.h"

CCallActionInfo::CCallActionInfo() {
  setClassName("CCallActionInfo");
  addMember("CallID", &CallID);
  addMember("RequestID", &RequestID);
  addMember("CallAction", &CallAction);
  addMember("PhoneNumber", &PhoneNumber);
  addMember("GroupID", &GroupID);
}
