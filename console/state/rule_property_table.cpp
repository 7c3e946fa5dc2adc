#include "console/state/rule_property_table.h"

#include <array>

#include "service/records/translation_rule.h"

namespace {

using R = CTranslationRule;
using K = PropertyKind;

constexpr TextPair kCommon{"Allgemein", "Common"};
constexpr TextPair kAppliesTo{"Regel anwenden an", "Rules applies to"};
constexpr TextPair kDirection{"Gesprächsrichtung", "Call direction"};
constexpr TextPair kPhase{"Gesprächszustand", "Call phase"};
constexpr TextPair kMakeCall{"Rufnummer bei Anwahl", "Make call"};
constexpr TextPair kCallType{"Anruftyp", "Call type"};
constexpr TextPair kCondition{"Bedingungen", "Condition"};
constexpr TextPair kPrefix{"Führende Zeichen", "Prefix"};
constexpr TextPair kSuffix{"Anhängende Zeichen", "Suffix"};
constexpr TextPair kSearch{"Suchen / Ersetzen", "Search / Replace"};
constexpr TextPair kIgnore{"CalledID's ignorieren", "Ignore calledIDs"};

const TextPair kCallerSub{"CallerID", "Rules_ConditionCallerID_Description"};
const TextPair kCalledSub{"CalledID", "Rules_ConditionCalledID_Description"};
const TextPair kConnectedSub{"ConnectedID", "Rules_ConditionConnectedID_Description"};

constexpr TextPair kConditionCaption{"Bedingung", "Rules_ConditionFiler_Description"};
constexpr TextPair kInverseCaption{"Invers", "Rules_ConditionInvers_Description"};
constexpr TextPair kInverseHelp{"Filter invers ausführen, alle nicht zutreffenden Rufnummern auswerten",
                                "Rules_ConditionInvers_Help"};
constexpr const char* kOnlyIfRemovedHelp =
    "Fügt Zeichen nur hinzu wenn vorher Entfernen/Abschneiden ausgeführt wurde";

const std::array<RuleProperty, 33> kProperties = {{
    {kCommon, nullptr, {"Beschreibung", "Description"}, &R::RuleName, K::FreeText,
     {"Legt eine Bezeichnung für diese Regel fest.", "Defines a name for this rule"}},
    {kCommon, nullptr, {"Keine weiteren Regeln beachten", "Stop after this rule"}, &R::StopAfterThisRule, K::NoYes,
     {"Legen Sie hier fest ob weitere Regeln beachtet werden, falls diese zutrifft",
      "Set if other rules are processed if this one match"}},
    {kAppliesTo, nullptr, {"CallerID", "CallerID"}, &R::AffectCallerID, K::ApplyIgnore,
     {"Diese Regel an CallerID anwenden", "Rules_ApplyToCallerID_Help"}},
    {kAppliesTo, nullptr, {"CalledID", "CalledID"}, &R::AffectCalledID, K::ApplyIgnore,
     {"Diese Regel an CalledID anwenden", "Rules_ApplyToCalledID_Help"}},
    {kAppliesTo, nullptr, {"ConnectedID", "ConnectedID"}, &R::AffectConnectedID, K::ApplyIgnore,
     {"Diese Regel an ConnectedID anwenden", "Rules_ApplyToConnectedID_Help"}},
    {kDirection, nullptr, {"Kommende Gespräche", "Rules_CallStateIncoming_Description"}, &R::Incoming,
     K::ApplyIgnore, {"Diese Regel bei kommenden Gesprächen anwenden", "Rules_CallStateIncoming_Help"}},
    {kDirection, nullptr, {"Gehende Gespräche", "Rules_CallStateOutgoing_Description"}, &R::Outgoing,
     K::ApplyIgnore, {"Diese Regel bei gehenden Gesprächen anwenden", "Rules_CallStateOutgoing_Help"}},
    {kPhase, nullptr, {"Rufaufbau", "Rules_CallPhaseDialling_Description"}, &R::Dialling, K::ApplyIgnore,
     {"Diese Regel während der Rufaufbau-Phase anwenden", "Rules_CallPhaseDialling_Help"}},
    {kPhase, nullptr, {"Verbunden", "Rules_CallPhaseConnected_Description"}, &R::Connected, K::ApplyIgnore,
     {"Diese Regel bei verbundenem Gespräch anwenden", "Rules_CallPhaseConnected_Help"}},
    {kMakeCall, nullptr, {"Rufnummer bei Anwahl", "Rules_MakeCallNumber_Description"}, &R::AffectMakeCallNumber,
     K::ApplyIgnore,
     {"Diese Regel bei der Anwahl von Rufnummern anwenden, \r\ndiese Option ist exklusiv", "Rules_MakeCallNumber_Help"}},
    {kCallType, nullptr, {"Interne Gespräche", "Rules_CallTypeInternal_Description"}, &R::Internal, K::ApplyIgnore,
     {"Diese Regel bei internen Gesprächen anwenden", "Rules_CallTypeInternal_Help"}},
    {kCallType, nullptr, {"Externe Gespräche", "Rules_CallTypeExternal_Description"}, &R::External, K::ApplyIgnore,
     {"Diese Regel bei externen Gesprächen anwenden", "Rules_CallTypeExternal_Help"}},
    {kCallType, nullptr, {"Rufnummer ab [n] Zeichen", "Rules_CallTypeMinLength_Description"}, &R::FixMinLength,
     K::TwoDigits, {"Rufnummer ab einer hier festgelegten Länge auswerten", "Rules_CallTypeMinLength_Help"}},
    {kCallType, nullptr, {"Rufnummer bis [n] Zeichen", "Rules_CallTypeMaxLength_Description"}, &R::FixMaxLength,
     K::TwoDigits, {"Rufnummer bis zu einer hier festgelegten Länge auswerten", "Rules_CallTypeMaxLength_Help"}},
    {kCondition, &kCallerSub, kConditionCaption, &R::ConditionCallerID, K::FreeText,
     {"Legt die Filter-Bedingung für CallerID fest. Sie können Platzhalter (* und ?) verwenden, um die jeweilige "
      "Nummer gegen ein Muster zu prüfen.",
      "Rules_ConditionCallerID_Help"}},
    {kCondition, &kCallerSub, kInverseCaption, &R::ConditionCallerID_Inverse, K::NormalInverse, kInverseHelp},
    {kCondition, &kCalledSub, kConditionCaption, &R::ConditionCalledID, K::FreeText,
     {"Legt die Filter-Bedingung für CalledID fest. Sie können Platzhalter (* und ?) verwenden, um die jeweilige "
      "Nummer gegen ein Muster zu prüfen.",
      "Rules_ConditionCalledID_Help"}},
    {kCondition, &kCalledSub, kInverseCaption, &R::ConditionCalledID_Inverse, K::NormalInverse, kInverseHelp},
    {kCondition, &kConnectedSub, kConditionCaption, &R::ConditionConnectedID, K::FreeText,
     {"Legt die Filter-Bedingung für ConnectedID fest. Sie können Platzhalter (* und ?) verwenden, um die "
      "jeweilige Nummer gegen ein Muster zu prüfen.",
      "Rules_ConditionConnectedID_Help"}},
    {kCondition, &kConnectedSub, kInverseCaption, &R::ConditionConnectedID_Inverse, K::NormalInverse, kInverseHelp},
    {kPrefix, nullptr, {"Zeichenfolge entfernen", "Rules_StartRemoveString_Description"}, &R::StartRemoveString,
     K::FreeText, {"Entfernt eine Zeichenfolge am Beginn der Rufnummer", "Rules_StartRemoveString_Help"}},
    {kPrefix, nullptr, {"[n] Zeichen entfernen", "Rules_StartRemoveCharCount_Description"}, &R::StartRemoveCount,
     K::TwoDigits,
     {"Entfernt eine festgelegt Anzahl Zeichen am Beginn der Rufnummer", "Rules_StartRemoveCharCount_Help"}},
    {kPrefix, nullptr, {"Löschen bis Zeichenfolge", "Rules_StartRemoveUntilString_Description"},
     &R::StartRemoveUntilString, K::FreeText,
     {"Entfernt alle Zeichen der Rufnummer bis zum ersten Vorkommen der Zeichnfolge",
      "Rules_StartRemoveUntilString_Help"}},
    {kPrefix, nullptr, {"Zeichenfolge hinzufügen", "Rules_StartAddString_Description"}, &R::StartAddString,
     K::FreeText, {"Fügt am Beginn der Rufnummer Zeichen hinzu", "Rules_StartAddString_Help"}},
    {kPrefix, nullptr, {"Zeichenfolge bedingt hinzufügen", "Rules_StartAddStringOnlyIfCharRemoved_Description"},
     &R::StartAddStringOnlyIfCharRemoved, K::YesNo,
     {kOnlyIfRemovedHelp, "Rules_StartAddStringOnlyIfCharRemoved_Help"}},
    {kSuffix, nullptr, {"Zeichenfolge entfernen", "Rules_EndRemoveString_Description"}, &R::EndRemoveString,
     K::FreeText, {"Entfernt eine Zeichenfolge am Ende der Rufnummer", "Rules_EndRemoveString_Help"}},
    {kSuffix, nullptr, {"[n] Zeichen entfernen", "Rules_EndRemoveCharCount_Description"}, &R::EndRemoveCount,
     K::TwoDigits, {"Entfernt eine festgelegt Anzahl Zeichen am Ende der Rufnummer", "Rules_EndRemoveCharCount_Help"}},
    {kSuffix, nullptr, {"Löschen ab Zeichenfolge", "Rules_EndRemoveUntilString_Description"},
     &R::EndRemoveFromString, K::FreeText,
     {"Entfernt alle Zeichen der Rufnummer ab dem ersten Vorkommen der Zeichnfolge", "Rules_EndRemoveUntilString_Help"}},
    {kSuffix, nullptr, {"Zeichenfolge hinzufügen", "Rules_EndAddString_Description"}, &R::EndAddString, K::FreeText,
     {"Fügt am Ende der Rufnummer Zeichen hinzu", "Rules_EndAddString_Help"}},
    {kSuffix, nullptr, {"Zeichenfolge bedingt hinzufügen", "Rules_StartAddStringOnlyIfCharRemoved_Description"},
     &R::EndAddStringOnlyIfCharRemoved, K::YesNo,
     {kOnlyIfRemovedHelp, "Rules_EndAddStringOnlyIfCharRemoved_Help"}},
    {kSearch, nullptr, {"Zeichenfolge suchen", "Rules_SearchString_Description"}, &R::SearchFor, K::FreeText,
     {"Eine Zeichenfolge in der Rufnummer suchen und ersetzen", "Rules_EndAddStringOnlyIfCharRemoved_Help"}},
    {kSearch, nullptr, {"Zeichenfolge ersetzen durch", "Rules_SearchReplaceString_Description"}, &R::ReplayWith,
     K::FreeText, {"Such-Zeichenfolge ersetzen durch diese Zeichenfolge", "Rules_SearchReplaceString_Help"}},
    {kIgnore, nullptr, {"Anruf an CalledID ignorieren", "Ignore Call to CalledID's"}, &R::IgnoreCalledIDs,
     K::FreeText,
     {"Kommende Anrufe an bestimmte CalledID's ignorieren.\r\nGeben Sie mehrere Nummern durch Komma getrennt ein. ",
      "Ignore calls to designated CalledID's"}},
}};

}  // namespace

std::span<const RuleProperty> RuleProperties() {
  return kProperties;
}
