#pragma once

#include <functional>

#include "console/windows/rule_set_page.h"
#include "console/windows/user_prompts.h"
#include "service/records/translation_rule_set.h"

// Page "Konfiguration": saves the line's whole rule set to a rule file and
// loads one. After a load every page is filled again (`refillPages`).
class RuleFilePage : public RuleSetPage {
  Q_OBJECT

 public:
  RuleFilePage(CTranslationRuleSet& ruleSet, QWidget* parent, UserPrompts prompts, std::function<void()> refillPages);
  void Fill() override;

  void Export();
  void Import();

 private:
  UserPrompts m_prompts;
  std::function<void()> m_refillPages;
  CTranslationRuleSet m_working;  // the settings an import falls back to
};
