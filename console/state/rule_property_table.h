#pragma once

#include <span>
#include <string>
#include <variant>

#include "common/xml/members.h"
#include "console/state/text_set.h"

class CTranslationRule;

// A text in both sets.
struct TextPair {
  const char* german;
  const char* english;
  const char* In(TextSet set) const { return set == TextSet::German ? german : english; }
};

// How a property of the rule editor is offered.
enum class PropertyKind {
  ApplyIgnore,    // "Anwenden" (true) / "Ignorieren"
  NoYes,          // offered as "Nein", "Ja"; true for "Ja"
  YesNo,          // offered as "Ja", "Nein"; true for "Ja"
  NormalInverse,  // "Normal" / "Invers" (true)
  TwoDigits,      // 0 to 99
  FreeText,
};

using RuleField = std::variant<xmls::xBool CTranslationRule::*, xmls::xInt CTranslationRule::*,
                               xmls::xString CTranslationRule::*>;

// One property of the grid, in display order. `subgroup` is set for the
// three condition subgroups, which sit in the group "Bedingungen".
struct RuleProperty {
  TextPair group;
  const TextPair* subgroup;
  TextPair caption;
  RuleField field;
  PropertyKind kind;
  TextPair help;
};

std::span<const RuleProperty> RuleProperties();
