/*
 * Registers each field of CAddressSettings under its XML name, with the translation rules as a
 * nested record, so a line's settings read and write as XML.
 */
#include "service/records/address_settings.h"

CAddressSettings::CAddressSettings() {
  setClassName("CAddressSettings");
  addMember("AddressCurrentlyInstalled", &AddressCurrentlyInstalled);
  addMember("AddressName", &AddressName);
  addMember("LineOpen", &LineOpen);
  addMember("LineActive", &LineActive);
  addMember("LineOwner", &LineOwner);
  addMember("LineMonitor", &LineMonitor);
  addMember("TAPIAddressIDInfo", &TAPIAddressIDInfo);
  addClass("TranslationRuleSet", &TranslationRuleSet);
}
