#pragma once

#include "console/windows/rule_set_page.h"

class QComboBox;
class QLineEdit;

// Pages "Anzeige kommend" and "Anzeige gehend": the number format and the
// access codes removed from the numbers of incoming or outgoing calls.
class RuleDisplayPage : public RuleSetPage {
  Q_OBJECT

 public:
  RuleDisplayPage(CTranslationRuleSet& ruleSet, bool incoming, QWidget* parent);
  void Fill() override;

 private:
  bool m_incoming;
  QLineEdit* m_connecting;
  QLineEdit* m_connected;
  QLineEdit* m_connectedId;
  QComboBox* m_format;
  bool m_filling = false;
};
