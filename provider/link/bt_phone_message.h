#pragma once

#include <string>

#include "common/xml/serializable.h"

// One message of the hands-free link between the provider and the bridge:
// an action code and its parameter (a number or a contact name, UTF-8). On
// the link it travels as its XML text; the class name stays the record
// framework's default "Serializable", which the bridge expects.
class BTPhoneMessage : public xmls::Serializable {
 public:
  BTPhoneMessage();
  BTPhoneMessage(int action, std::string parameter);

  xmls::xInt Action;
  xmls::xString Parameter;
};

// Action codes of the link.
enum BTPhoneAction : int {
  kBTActionConnectDevice = 1,  // inside the bridge only
  kBTActionMakeCall = 2,       // provider to bridge: dial the parameter
  kBTActionAnswer = 3,
  kBTActionDrop = 4,
  kBTActionHold = 5,           // the bridge disconnects the audio
  kBTActionUnhold = 6,         // the bridge connects the audio
  kBTActionLineOpened = 7,     // inside the bridge only, never on the link
  kBTActionOffering = 8,       // bridge to provider: ringing, caller's number
  kBTActionConnected = 9,      // bridge to provider: call connected, number
  kBTActionStandby = 10,       // bridge to provider: call ended
  kBTActionDialing = 11,       // bridge to provider: outgoing call started, number
  kBTActionNumberUpdate = 12,  // calling line identification: number
  kBTActionNameUpdate = 13,    // calling line identification: contact name
};

// Reads a link text into *message; false (message unchanged) when the text is
// empty or does not read as a record.
bool ReadBTPhoneMessage(const std::string& text, BTPhoneMessage* message);
