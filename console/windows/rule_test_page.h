#pragma once

#include <memory>

#include "console/state/rule_test_state.h"
#include "console/windows/rule_set_page.h"

class QComboBox;
class QLabel;
class QLineEdit;

// Page "Test": runs the service's translator over a typed number with the
// line's settings as they are being edited.
class RuleTestPage : public RuleSetPage {
  Q_OBJECT

 public:
  RuleTestPage(CTranslationRuleSet& ruleSet, QWidget* parent);
  void Fill() override;

  QComboBox* Scenario() const { return m_scenario; }
  QComboBox* Reference() const { return m_reference; }
  QComboBox* State() const { return m_stateList; }
  QLineEdit* Input() const { return m_input; }
  QLineEdit* Output() const { return m_output; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowLists();
  void Run();

  std::unique_ptr<RuleTestState> m_state;
  QComboBox* m_scenario;
  QComboBox* m_reference;
  QLabel* m_stateLabel;
  QComboBox* m_stateList;
  QLineEdit* m_input;
  QLineEdit* m_output;
  bool m_showing = false;  // the lists are being refilled: no test runs
};
