/*
 * Registers the call-state fields with the serializer under their XML names, so a CCallStateInfo
 * is written and read as one message of that class name.
 */
#include "service/records/call_state_info.h"

CCallStateInfo::CCallStateInfo() {
  setClassName("CCallStateInfo");
  addMember("Origin", &Origin);
  addMember("Reason", &Reason);
  addMember("LineCallState", &LineCallState);
  addMember("LineCallStateMode", &LineCallStateMode);
  addMember("AddressID", &AddressID);
  addMember("AddressName", &AddressName);
  addMember("CallID", &CallID);
  addMember("CallerID", &CallerID);
  addMember("CallerIDName", &CallerIDName);
  addMember("CalledID", &CalledID);
  addMember("CalledIDName", &CalledIDName);
  addMember("ConnectedID", &ConnectedID);
  addMember("ConnectedIDName", &ConnectedIDName);
  addMember("RedirectionID", &RedirectionID);
  addMember("RedirectionIDName", &RedirectionIDName);
  addMember("RedirectingID", &RedirectingID);
  addMember("RedirectingIDName", &RedirectingIDName);
  addMember("MakeCallPhoneNumber", &MakeCallPhoneNumber);
  addMember("CallFeature_Accept", &CallFeature_Accept);
  addMember("CallFeature_Answer", &CallFeature_Answer);
  addMember("CallFeature_Drop", &CallFeature_Drop);
  addMember("CallFeature_Hold", &CallFeature_Hold);
  addMember("CallFeature_Unhold", &CallFeature_Unhold);
  // BearerMode is not registered, so toXML never writes it and fromXML never reads it; it only
  // lives in the in-memory record.
  addMember("IgnoreCall", &IgnoreCall);
}
