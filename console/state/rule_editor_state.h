#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "console/state/rule_property_table.h"
#include "console/state/text_set.h"

class CTranslationRule;

// The rule editor without its grid: one shown value per property of the
// table, the rule that makes the dial-number option exclusive, and what OK
// writes back. The rule is touched only by WriteBack; it must outlive this
// object.
class RuleEditorState {
 public:
  RuleEditorState(CTranslationRule& rule, TextSet texts);

  std::size_t Size() const { return m_values.size(); }
  const RuleProperty& Property(std::size_t index) const;
  // The value shown for a property: an option's text, a number in decimal
  // or the text.
  const std::string& Value(std::size_t index) const { return m_values[index]; }
  // The texts an option property offers, in list order (empty otherwise).
  std::vector<std::string> Options(std::size_t index) const;

  // The user changed a value. An option takes only one of its offered
  // texts and a number only up to two digits; anything else is refused
  // (false, nothing changes). Then, when the dial-number property is
  // "apply", the nine scope properties are set to "ignore".
  bool SetValue(std::size_t index, const std::string& value);

  // OK: every shown value into the rule.
  void WriteBack() const;

  const std::string& TrueText(PropertyKind kind) const;
  const std::string& FalseText(PropertyKind kind) const;

 private:
  void EnforceExclusiveDialNumber();

  CTranslationRule& m_rule;
  TextSet m_texts;
  std::vector<std::string> m_values;  // one per property, in table order
};
