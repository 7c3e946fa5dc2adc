#pragma once

#include "common/xml/serializable.h"

// One number-translation rule of a line: when it applies (conditions and
// scope flags) and how it rewrites a number (removals, additions, search and
// replace). Applied by CNumberTranslator.
class CTranslationRule : public xmls::Serializable {
 public:
  CTranslationRule();

  xmls::xString RuleName;
  xmls::xBool AffectCallerID{false};
  xmls::xBool AffectCalledID{false};
  xmls::xBool AffectConnectedID{false};
  xmls::xBool Incoming{false};
  xmls::xBool Outgoing{false};
  xmls::xBool Dialling{false};   // applies while the call is not connected
  xmls::xBool Connected{false};  // applies while the call is connected
  xmls::xBool AffectMakeCallNumber{false};
  xmls::xBool External{false};
  xmls::xBool Internal{false};
  xmls::xBool FixedLength{false};  // kept for the editor only
  xmls::xInt FixMinLength;
  xmls::xInt FixMaxLength;          // 0 or less means 999
  xmls::xString ConditionCallerID;  // wildcard pattern, empty: any
  xmls::xString ConditionCalledID;  // also for the number to dial
  xmls::xString ConditionConnectedID;
  xmls::xBool ConditionCallerID_Inverse{false};
  xmls::xBool ConditionCalledID_Inverse{false};
  xmls::xBool ConditionConnectedID_Inverse{false};
  xmls::xBool StartRemoveMode{false};  // kept for the editor only
  xmls::xString StartRemoveString;     // ";"-separated prefixes
  xmls::xInt StartRemoveCount;
  xmls::xString StartRemoveUntilString;
  xmls::xString StartAddString;
  xmls::xBool StartAddStringOnlyIfCharRemoved{false};
  xmls::xBool EndRemoveMode{false};  // kept for the editor only
  xmls::xString EndRemoveString;     // ";"-separated suffixes
  xmls::xInt EndRemoveCount;
  xmls::xString EndRemoveFromString;
  xmls::xString EndAddString;
  xmls::xBool EndAddStringOnlyIfCharRemoved{false};
  xmls::xString SearchFor;
  xmls::xString ReplayWith;
  xmls::xString IgnoreCalledIDs;  // ","-separated called numbers
  xmls::xBool StopAfterThisRule{false};

  // Kept for the rule editor; never written and not used in translation.
  xmls::xString EditorText;
  xmls::xInt EditorValue;
};
