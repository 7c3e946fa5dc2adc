#pragma once

#include <optional>
#include <string>

class CTranslationRuleSet;

// What the pages "Allgemein", "Anzeige kommend" and "Anzeige gehend" store
// when the user types or chooses; each writes the line's rule set at once.

// The internal number length typed as `text`: stores and returns the
// number when it is 1 to 8; otherwise stores nothing and returns the value
// the edit must show again.
struct InternalLengthResult {
  bool stored;
  int shownValue;
};
InternalLengthResult StoreInternalNumberLength(CTranslationRuleSet& ruleSet, const std::string& text);

// The access-code field is used unless numbers are dialled supercanonically.
bool AccessCodeEnabled(int dialNumberFormat);

// Number format index of a format list, clamped into the list.
int FormatListIndex(int storedFormat);
