#pragma once

#include "common/xml/serializable.h"
#include "service/records/translation_rule_set.h"

// The service's settings of one telephony line, keyed by its name.
class CAddressSettings : public xmls::Serializable {
 public:
  CAddressSettings();

  xmls::xBool AddressCurrentlyInstalled{false};  // seen since TAPI was last initialised
  xmls::xString AddressName;
  xmls::xBool LineOpen{false};
  xmls::xBool LineActive{true};  // open the line at all
  xmls::xBool LineOwner{true};
  xmls::xBool LineMonitor{true};
  xmls::xString TAPIAddressIDInfo;  // device id in decimal, as last seen
  CTranslationRuleSet TranslationRuleSet;
};
