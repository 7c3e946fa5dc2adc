#pragma once

#include "common/xml/serializable.h"
#include "service/records/enumerated_members.h"

// Service to clients: the full state of one call. The numbers are reported
// after number translation.
class CCallStateInfo : public xmls::Serializable {
 public:
  CCallStateInfo();

  xmls::xInt Origin;  // LINECALLORIGIN_ bits
  xmls::xInt Reason;  // LINECALLREASON_ bits
  CCallState LineCallState;
  xmls::xInt LineCallStateMode;  // mode reported with the state
  xmls::xInt AddressID;          // device id of the service's line
  xmls::xString AddressName;
  xmls::xString CallID;
  xmls::xString CallerID;
  xmls::xString CallerIDName;
  xmls::xString CalledID;
  xmls::xString CalledIDName;
  xmls::xString ConnectedID;
  xmls::xString ConnectedIDName;
  xmls::xString RedirectionID;
  xmls::xString RedirectionIDName;
  xmls::xString RedirectingID;
  xmls::xString RedirectingIDName;
  xmls::xString MakeCallPhoneNumber;
  xmls::xBool CallFeature_Accept{false};
  xmls::xBool CallFeature_Answer{false};
  xmls::xBool CallFeature_Drop{false};
  xmls::xBool CallFeature_Hold{false};
  xmls::xBool CallFeature_Unhold{false};
  xmls::xBool IgnoreCall{false};  // set by number translation: not reported

  // The call's bearer mode; kept with the call but never sent.
  xmls::xInt BearerMode;
};
