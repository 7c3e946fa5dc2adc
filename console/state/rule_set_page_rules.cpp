#include "console/state/rule_set_page_rules.h"

#include <algorithm>
#include <cstdlib>

#include "service/records/translation_rule_set.h"

InternalLengthResult StoreInternalNumberLength(CTranslationRuleSet& ruleSet, const std::string& text) {
  // Text that is not a number reads as 0, which is refused like any value
  // outside 1 to 8.
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value >= 1 && value <= 8) {
    ruleSet.InternalNumberLength.set(static_cast<int>(value));
    return {true, static_cast<int>(value)};
  }
  return {false, ruleSet.InternalNumberLength.get()};
}

bool AccessCodeEnabled(int dialNumberFormat) {
  return dialNumberFormat != CTranslationRuleSet::kFormatSupercanonical;
}

int FormatListIndex(int storedFormat) {
  return std::clamp(storedFormat, 0, static_cast<int>(CTranslationRuleSet::kFormatInternational00));
}
