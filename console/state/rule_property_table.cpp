/*
 * Defines the rule editor's property grid as one static table. Each entry pairs German and English
 * group, caption and help texts with a member pointer into CTranslationRule and a kind that says
 * how the value is offered. Entry order is both the grid's display order and the index order
 * RuleEditorState uses for its values, options and write-back. The member pointer's type (boolean,
 * integer or string) decides how a value is read and written. The kind only decides which texts
 * are offered and accepted.
 */
#include "console/state/rule_property_table.h"

#include <array>

#include "service/records/translation_rule.h"

namespace {

using R = CTranslationRule;
using K = PropertyKind;

// Group headings shared by consecutive entries; the entries of one group sit next to each other in
// the table.
constexpr TextPair kCommon{"Allgemein", "Common"};
constexpr TextPair kAppliesTo{"Regel anwenden an", "Apply rule to"};
constexpr TextPair kDirection{"Gesprächsrichtung", "Call direction"};
constexpr TextPair kPhase{"Gesprächszustand", "Call phase"};
constexpr TextPair kMakeCall{"Rufnummer bei Anwahl", "Number when dialling"};
constexpr TextPair kCallType{"Anruftyp", "Call type"};
// Heading above the three condition subgroups; TextId::GroupCondition carries the same words.
constexpr TextPair kCondition{"Bedingungen", "Conditions"};
constexpr TextPair kPrefix{"Führende Zeichen", "Prefix"};
constexpr TextPair kSuffix{"Anhängende Zeichen", "Suffix"};
constexpr TextPair kSearch{"Suchen / Ersetzen", "Search / Replace"};
// Heading of the single entry that holds a comma-separated list of CalledIDs.
constexpr TextPair kIgnore{"CalledID's ignorieren", "Ignore CalledIDs"};

// Condition entries store these captions by address, so they are named namespace-scope objects
// that live for the whole program.
const TextPair kCallerSub{"CallerID", "CallerID"};
const TextPair kCalledSub{"CalledID", "CalledID"};
const TextPair kConnectedSub{"ConnectedID", "ConnectedID"};

// Caption shared by the three subgroups, each of which has a pattern entry followed by its Inverse
// flag.
constexpr TextPair kConditionCaption{"Bedingung", "Condition"};
constexpr TextPair kInverseCaption{"Invers", "Inverse"};
// Used as the help of all three Inverse flags.
constexpr TextPair kInverseHelp{"Filter invers ausführen, alle nicht zutreffenden Rufnummern auswerten",
                                "Run the filter inverted: evaluate every number that does not match"};
// One German string, used as the german half of both conditional-add help pairs.
constexpr const char* kOnlyIfRemovedHelp =
    "Fügt Zeichen nur hinzu wenn vorher Entfernen/Abschneiden ausgeführt wurde";

// 33 entries: 2 common, 3 apply-to, 2 direction, 2 phase, 1 dial number, 4 call type, 6 condition,
// 5 prefix, 5 suffix, 2 search and replace, 1 ignore list. Boolean members use the four option
// kinds, the four integer members use TwoDigits, and string members use FreeText. The apply-to,
// direction and phase flags and the two call-type flags are the nine that the dial-number entry's
// help calls exclusive. RuleEditorState enforces this. Help texts containing CR LF break onto two
// lines.
const std::array<RuleProperty, 33> kProperties = {{
    {kCommon, nullptr, {"Beschreibung", "Description"}, &R::RuleName, K::FreeText,
     {"Legt eine Bezeichnung für diese Regel fest.", "Defines a name for this rule."}},
    {kCommon, nullptr, {"Keine weiteren Regeln beachten", "Stop after this rule"}, &R::StopAfterThisRule, K::NoYes,
     {"Legen Sie hier fest ob weitere Regeln beachtet werden, falls diese zutrifft",
      "Sets whether further rules are processed when this one matches"}},
    {kAppliesTo, nullptr, {"CallerID", "CallerID"}, &R::AffectCallerID, K::ApplyIgnore,
     {"Diese Regel an CallerID anwenden", "Apply this rule to the CallerID"}},
    {kAppliesTo, nullptr, {"CalledID", "CalledID"}, &R::AffectCalledID, K::ApplyIgnore,
     {"Diese Regel an CalledID anwenden", "Apply this rule to the CalledID"}},
    {kAppliesTo, nullptr, {"ConnectedID", "ConnectedID"}, &R::AffectConnectedID, K::ApplyIgnore,
     {"Diese Regel an ConnectedID anwenden", "Apply this rule to the ConnectedID"}},
    {kDirection, nullptr, {"Kommende Gespräche", "Incoming calls"}, &R::Incoming,
     K::ApplyIgnore, {"Diese Regel bei kommenden Gesprächen anwenden", "Apply this rule to incoming calls"}},
    {kDirection, nullptr, {"Gehende Gespräche", "Outgoing calls"}, &R::Outgoing,
     K::ApplyIgnore, {"Diese Regel bei gehenden Gesprächen anwenden", "Apply this rule to outgoing calls"}},
    {kPhase, nullptr, {"Rufaufbau", "Dialling"}, &R::Dialling, K::ApplyIgnore,
     {"Diese Regel während der Rufaufbau-Phase anwenden", "Apply this rule while the call is being set up"}},
    {kPhase, nullptr, {"Verbunden", "Connected"}, &R::Connected, K::ApplyIgnore,
     {"Diese Regel bei verbundenem Gespräch anwenden", "Apply this rule while the call is connected"}},
    {kMakeCall, nullptr, {"Rufnummer bei Anwahl", "Number when dialling"}, &R::AffectMakeCallNumber,
     K::ApplyIgnore,
     {"Diese Regel bei der Anwahl von Rufnummern anwenden, \r\ndiese Option ist exklusiv", "Apply this rule to numbers being dialled;\r\nthis option is exclusive"}},
    {kCallType, nullptr, {"Interne Gespräche", "Internal calls"}, &R::Internal, K::ApplyIgnore,
     {"Diese Regel bei internen Gesprächen anwenden", "Apply this rule to internal calls"}},
    {kCallType, nullptr, {"Externe Gespräche", "External calls"}, &R::External, K::ApplyIgnore,
     {"Diese Regel bei externen Gesprächen anwenden", "Apply this rule to external calls"}},
    {kCallType, nullptr, {"Rufnummer ab [n] Zeichen", "Numbers from [n] characters"}, &R::FixMinLength,
     K::TwoDigits, {"Rufnummer ab einer hier festgelegten Länge auswerten", "Evaluate numbers of at least the length set here"}},
    {kCallType, nullptr, {"Rufnummer bis [n] Zeichen", "Numbers up to [n] characters"}, &R::FixMaxLength,
     K::TwoDigits, {"Rufnummer bis zu einer hier festgelegten Länge auswerten", "Evaluate numbers of at most the length set here"}},
    {kCondition, &kCallerSub, kConditionCaption, &R::ConditionCallerID, K::FreeText,
     {"Legt die Filter-Bedingung für CallerID fest. Sie können Platzhalter (* und ?) verwenden, um die jeweilige "
      "Nummer gegen ein Muster zu prüfen.",
      "Sets the filter condition for the CallerID. Wildcards (* and ?) match the number against a pattern."}},
    {kCondition, &kCallerSub, kInverseCaption, &R::ConditionCallerID_Inverse, K::NormalInverse, kInverseHelp},
    {kCondition, &kCalledSub, kConditionCaption, &R::ConditionCalledID, K::FreeText,
     {"Legt die Filter-Bedingung für CalledID fest. Sie können Platzhalter (* und ?) verwenden, um die jeweilige "
      "Nummer gegen ein Muster zu prüfen.",
      "Sets the filter condition for the CalledID. Wildcards (* and ?) match the number against a pattern."}},
    {kCondition, &kCalledSub, kInverseCaption, &R::ConditionCalledID_Inverse, K::NormalInverse, kInverseHelp},
    {kCondition, &kConnectedSub, kConditionCaption, &R::ConditionConnectedID, K::FreeText,
     {"Legt die Filter-Bedingung für ConnectedID fest. Sie können Platzhalter (* und ?) verwenden, um die "
      "jeweilige Nummer gegen ein Muster zu prüfen.",
      "Sets the filter condition for the ConnectedID. Wildcards (* and ?) match the number against a pattern."}},
    {kCondition, &kConnectedSub, kInverseCaption, &R::ConditionConnectedID_Inverse, K::NormalInverse, kInverseHelp},
    {kPrefix, nullptr, {"Zeichenfolge entfernen", "Remove string"}, &R::StartRemoveString,
     K::FreeText, {"Entfernt eine Zeichenfolge am Beginn der Rufnummer", "Removes a string at the start of the number"}},
    {kPrefix, nullptr, {"[n] Zeichen entfernen", "Remove [n] characters"}, &R::StartRemoveCount,
     K::TwoDigits,
     {"Entfernt eine festgelegt Anzahl Zeichen am Beginn der Rufnummer", "Removes a set number of characters at the start of the number"}},
    {kPrefix, nullptr, {"Löschen bis Zeichenfolge", "Delete up to string"},
     &R::StartRemoveUntilString, K::FreeText,
     {"Entfernt alle Zeichen der Rufnummer bis zum ersten Vorkommen der Zeichnfolge",
      "Removes every character of the number up to the first occurrence of the string"}},
    {kPrefix, nullptr, {"Zeichenfolge hinzufügen", "Add string"}, &R::StartAddString,
     K::FreeText, {"Fügt am Beginn der Rufnummer Zeichen hinzu", "Adds characters at the start of the number"}},
    {kPrefix, nullptr, {"Zeichenfolge bedingt hinzufügen", "Add string conditionally"},
     &R::StartAddStringOnlyIfCharRemoved, K::YesNo,
     {kOnlyIfRemovedHelp, "Adds the characters only when characters were removed before"}},
    {kSuffix, nullptr, {"Zeichenfolge entfernen", "Remove string"}, &R::EndRemoveString,
     K::FreeText, {"Entfernt eine Zeichenfolge am Ende der Rufnummer", "Removes a string at the end of the number"}},
    {kSuffix, nullptr, {"[n] Zeichen entfernen", "Remove [n] characters"}, &R::EndRemoveCount,
     K::TwoDigits, {"Entfernt eine festgelegt Anzahl Zeichen am Ende der Rufnummer", "Removes a set number of characters at the end of the number"}},
    {kSuffix, nullptr, {"Löschen ab Zeichenfolge", "Delete from string"},
     &R::EndRemoveFromString, K::FreeText,
     {"Entfernt alle Zeichen der Rufnummer ab dem ersten Vorkommen der Zeichnfolge", "Removes every character of the number from the first occurrence of the string"}},
    {kSuffix, nullptr, {"Zeichenfolge hinzufügen", "Add string"}, &R::EndAddString, K::FreeText,
     {"Fügt am Ende der Rufnummer Zeichen hinzu", "Adds characters at the end of the number"}},
    {kSuffix, nullptr, {"Zeichenfolge bedingt hinzufügen", "Add string conditionally"},
     &R::EndAddStringOnlyIfCharRemoved, K::YesNo,
     {kOnlyIfRemovedHelp, "Adds the characters only when characters were removed before"}},
    {kSearch, nullptr, {"Zeichenfolge suchen", "Search string"}, &R::SearchFor, K::FreeText,
     {"Eine Zeichenfolge in der Rufnummer suchen und ersetzen", "Search the number for a string and replace it"}},
    {kSearch, nullptr, {"Zeichenfolge ersetzen durch", "Replace string with"}, &R::ReplayWith,
     K::FreeText, {"Such-Zeichenfolge ersetzen durch diese Zeichenfolge", "Replace the search string with this string"}},
    {kIgnore, nullptr, {"Anruf an CalledID ignorieren", "Ignore calls to CalledIDs"}, &R::IgnoreCalledIDs,
     K::FreeText,
     {"Kommende Anrufe an bestimmte CalledID's ignorieren.\r\nGeben Sie mehrere Nummern durch Komma getrennt ein. ",
      "Ignores incoming calls to the given CalledIDs.\r\nSeparate several numbers with commas."}},
}};

}  // namespace

// The span views the namespace-scope array, so it stays valid for the whole program and its
// indices follow the table's order.
std::span<const RuleProperty> RuleProperties() {
  return kProperties;
}
