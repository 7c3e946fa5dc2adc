/*
 * The constructor gives the serializer the class name and binds each setting to its XML member
 * name. It registers the rules as a collection and caps that collection at kMaxRules.
 */
#include "service/records/translation_rule_set.h"

CTranslationRuleSet::CTranslationRuleSet() {
  setClassName("CTranslationRuleSet");
  addMember("InternalNumberLength", &InternalNumberLength);
  addMember("DialNumberFormat", &DialNumberFormat);
  addMember("DialTranslatePlusChar", &DialTranslatePlusChar);
  addMember("IncomingNumberFormat", &IncomingNumberFormat);
  addMember("OutgoingNumberFormat", &OutgoingNumberFormat);
  addMember("DialAccessCode", &DialAccessCode);
  addMember("RemoveAccessCode_IncomingConnecting", &RemoveAccessCode_IncomingConnecting);
  addMember("RemoveAccessCode_IncomingConnected", &RemoveAccessCode_IncomingConnected);
  addMember("RemoveAccessCode_IncomingConnectedID", &RemoveAccessCode_IncomingConnectedID);
  addMember("RemoveAccessCode_OutgoingConnecting", &RemoveAccessCode_OutgoingConnecting);
  addMember("RemoveAccessCode_OutgoingConnected", &RemoveAccessCode_OutgoingConnected);
  addMember("RemoveAccessCode_OutgoingConnectedID", &RemoveAccessCode_OutgoingConnectedID);
  addMember("SmartRoutingNumbers", &SmartRoutingNumbers);
  addCollection("TranslationRules", &TranslationRules);
  // The cap is set in the constructor, so every set carries it before any text is read into it.
  TranslationRules.setMaxSize(kMaxRules);
}
