/*
 * Registers each result field under its XML name, so the record is written and read as one
 * CCallActionResultInfo message.
 */
#include "service/records/call_action_result_info.h"

CCallActionResultInfo::CCallActionResultInfo() {
  setClassName("CCallActionResultInfo");
  addMember("AddressID", &AddressID);
  addMember("AddressName", &AddressName);
  addMember("CallID", &CallID);
  addMember("RequestID", &RequestID);
  addMember("CallActionResult", &CallActionResult);
  addMember("Error", &Error);
}
