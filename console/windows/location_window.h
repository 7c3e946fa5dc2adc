#pragma once

#include <string>
#include <vector>

#include <QDialog>

#include "console/windows/user_prompts.h"

class CTranslationRuleSet;
class QTabWidget;
class RuleSetPage;

// "Leitungseigenschaften bearbeiten - LINE": the six pages of one line's settings,
// all editing `ruleSet` in place as the user types. OK and "Abbrechen" both
// close (the caller decides what to send); "Übernehmen" does nothing here.
class LocationWindow : public QDialog {
  Q_OBJECT

 public:
  LocationWindow(CTranslationRuleSet& ruleSet, QWidget* parent, UserPrompts prompts = UserPrompts::Dialogs(),
                 const std::string& lineName = {});

  QTabWidget* Tabs() const { return m_tabs; }
  // Fills every page from the rule set again.
  void FillPages();

 private:
  QTabWidget* m_tabs;
  std::vector<RuleSetPage*> m_pages;
};
