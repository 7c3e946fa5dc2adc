/*
 * Keeps the rule editor's shown values as strings, one per entry of RuleProperties(), so index i
 * means the same property in every method. The constructor reads each member of the bound rule
 * through the table's member pointers. SetValue checks and stores edits, then reapplies the
 * dial-number exclusivity. WriteBack converts the strings back through the same pointers. The rule
 * is read only at construction and written only by WriteBack, so dropping this object discards
 * every edit.
 */
#include "console/state/rule_editor_state.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <type_traits>

#include "service/records/translation_rule.h"

namespace {

// The four option kinds; FreeText accepts any string and TwoDigits is checked on its own in
// SetValue.
bool IsOption(PropertyKind kind) {
  return kind != PropertyKind::TwoDigits && kind != PropertyKind::FreeText;
}

// The properties that the dial-number option excludes.
bool IsScopeField(const RuleField& field) {
  using R = CTranslationRule;
  // Nine flags: three apply-to, two call-type, two direction and two phase flags, matched by
  // member pointer.
  static const xmls::xBool R::*const kScope[] = {&R::AffectCallerID, &R::AffectCalledID, &R::AffectConnectedID,
                                                 &R::Internal,       &R::External,       &R::Incoming,
                                                 &R::Outgoing,       &R::Connected,      &R::Dialling};
  const auto* flag = std::get_if<xmls::xBool R::*>(&field);
  return flag != nullptr && std::find(std::begin(kScope), std::end(kScope), *flag) != std::end(kScope);
}

bool IsDialNumberField(const RuleField& field) {
  const auto* flag = std::get_if<xmls::xBool CTranslationRule::*>(&field);
  return flag != nullptr && *flag == &CTranslationRule::AffectMakeCallNumber;
}

}  // namespace

// Values are shown as loaded; exclusivity is first enforced by the first accepted SetValue.
RuleEditorState::RuleEditorState(CTranslationRule& rule, TextSet texts) : m_rule(rule), m_texts(texts) {
  for (const RuleProperty& property : RuleProperties()) {
    std::visit(
        [&](auto member) {
          const auto& field = rule.*member;
          using Field = std::decay_t<decltype(field)>;
          if constexpr (std::is_same_v<Field, xmls::xBool>) {
            // The text depends on the kind, so a true ApplyIgnore shows "Anwenden"/"Apply" and a
            // true NoYes shows "Ja"/"Yes".
            m_values.push_back(field.get() ? TrueText(property.kind) : FalseText(property.kind));
          } else if constexpr (std::is_same_v<Field, xmls::xInt>) {
            m_values.push_back(std::to_string(field.get()));
          } else {
            m_values.push_back(field.get());
          }
        },
        property.field);
  }
}

const RuleProperty& RuleEditorState::Property(std::size_t index) const {
  return RuleProperties()[index];
}

const std::string& RuleEditorState::TrueText(PropertyKind kind) const {
  switch (kind) {
    case PropertyKind::ApplyIgnore:
      return Text(TextId::ValueApply, m_texts);
    case PropertyKind::NormalInverse:
      return Text(TextId::ValueInverse, m_texts);
    default:
      return Text(TextId::ValueYes, m_texts);
  }
}

const std::string& RuleEditorState::FalseText(PropertyKind kind) const {
  switch (kind) {
    case PropertyKind::ApplyIgnore:
      return Text(TextId::ValueIgnore, m_texts);
    case PropertyKind::NormalInverse:
      return Text(TextId::ValueNormal, m_texts);
    default:
      return Text(TextId::ValueNo, m_texts);
  }
}

// ApplyIgnore and YesNo list the true text first; NoYes and NormalInverse list the false text
// first; the other kinds offer nothing.
std::vector<std::string> RuleEditorState::Options(std::size_t index) const {
  const PropertyKind kind = Property(index).kind;
  switch (kind) {
    case PropertyKind::ApplyIgnore:
    case PropertyKind::YesNo:
      return {TrueText(kind), FalseText(kind)};
    case PropertyKind::NoYes:
    case PropertyKind::NormalInverse:
      return {FalseText(kind), TrueText(kind)};
    default:
      return {};
  }
}

bool RuleEditorState::SetValue(std::size_t index, const std::string& value) {
  if (index >= m_values.size()) {
    return false;
  }
  const PropertyKind kind = Property(index).kind;
  if (IsOption(kind)) {
    // An option value must match an offered text exactly, in the current text set.
    std::vector<std::string> options = Options(index);
    if (std::find(options.begin(), options.end(), value) == options.end()) {
      return false;
    }
  } else if (kind == PropertyKind::TwoDigits) {
    if (value.empty() || value.size() > 2 ||
        !std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
      return false;
    }
  }
  // The check above allows only one or two digits, so stoi yields 0 to 99 and "07" is stored as
  // "7".
  m_values[index] = kind == PropertyKind::TwoDigits ? std::to_string(std::stoi(value)) : value;
  // Runs after every accepted edit, whichever property changed, so setting a scope flag to apply
  // while the dial number is apply is turned back to ignore, and true is still returned.
  EnforceExclusiveDialNumber();
  return true;
}

void RuleEditorState::EnforceExclusiveDialNumber() {
  // Comparing with the apply text works because the dial-number entry is ApplyIgnore; the scope
  // flags are ApplyIgnore too, so the ignore text is their false value.
  const std::string& apply = Text(TextId::ValueApply, m_texts);
  bool dialNumber = false;
  for (std::size_t i = 0; i < m_values.size(); ++i) {
    dialNumber = dialNumber || (IsDialNumberField(Property(i).field) && m_values[i] == apply);
  }
  if (!dialNumber) {
    return;
  }
  for (std::size_t i = 0; i < m_values.size(); ++i) {
    if (IsScopeField(Property(i).field)) {
      m_values[i] = Text(TextId::ValueIgnore, m_texts);
    }
  }
}

// const covers this object only; the rule is written through the stored reference.
void RuleEditorState::WriteBack() const {
  for (std::size_t i = 0; i < m_values.size(); ++i) {
    const RuleProperty& property = Property(i);
    std::visit(
        [&](auto member) {
          auto& field = m_rule.*member;
          using Field = std::decay_t<decltype(field)>;
          if constexpr (std::is_same_v<Field, xmls::xBool>) {
            // True only when the text equals the kind's true text; any other string writes false.
            field.set(m_values[i] == TrueText(property.kind));
          } else if constexpr (std::is_same_v<Field, xmls::xInt>) {
            // Two-digit values are already plain decimal, so atoi reads them back unchanged.
            field.set(std::atoi(m_values[i].c_str()));
          } else {
            field.set(m_values[i]);
          }
        },
        property.field);
  }
}
