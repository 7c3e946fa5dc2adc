#pragma once

#include <QWidget>

class CTranslationRuleSet;

// A page of the line properties dialog: edits the line's rule set in place
// and can be filled again from it (after an import).
class RuleSetPage : public QWidget {
  Q_OBJECT

 public:
  RuleSetPage(CTranslationRuleSet& ruleSet, QWidget* parent) : QWidget(parent), m_ruleSet(ruleSet) {}
  virtual void Fill() = 0;

 protected:
  CTranslationRuleSet& m_ruleSet;  // the line's, outlives the page
};
