#pragma once

#include <cstddef>

#include "common/xml/serializable.h"
#include "service/records/message_limit.h"
#include "service/records/translation_rule.h"

// A line's dialling and number-format settings and its ordered rules.
class CTranslationRuleSet : public xmls::Serializable {
 public:
  // Number formats of DialNumberFormat, IncomingNumberFormat and
  // OutgoingNumberFormat; other values leave numbers unchanged.
  enum NumberFormat : int {
    kFormatOriginal = 0,
    kFormatShort = 1,
    kFormatNational = 2,
    kFormatSupercanonical = 3,  // "+" country code city code number
    kFormatInternational00 = 4,
  };

  // The most rules one line's set may bring in from a text. Derived as
  // CServerConfiguration::kMaxLines is: toXML writes no rule in fewer than
  // kMinRuleBytes, so no configuration that fits one message has more.
  static constexpr std::size_t kMinRuleBytes = 2500;
  static constexpr std::size_t kMaxRules = kMaxMessageBytes / kMinRuleBytes;

  CTranslationRuleSet();

  xmls::xInt InternalNumberLength;  // numbers at most this long are internal
  xmls::xInt DialNumberFormat;
  xmls::xBool DialTranslatePlusChar{false};  // stored, not used in translation
  xmls::xInt IncomingNumberFormat;
  xmls::xInt OutgoingNumberFormat;
  xmls::xString DialAccessCode;  // put in front of external numbers
  // ";"-separated access codes removed from the numbers of calls.
  xmls::xString RemoveAccessCode_IncomingConnecting;
  xmls::xString RemoveAccessCode_IncomingConnected;
  xmls::xString RemoveAccessCode_IncomingConnectedID;
  xmls::xString RemoveAccessCode_OutgoingConnecting;
  xmls::xString RemoveAccessCode_OutgoingConnected;
  xmls::xString RemoveAccessCode_OutgoingConnectedID;
  xmls::xString SmartRoutingNumbers;  // ","-separated prefixes routed here
  xmls::Collection<CTranslationRule> TranslationRules;
};
