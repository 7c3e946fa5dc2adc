#pragma once

#include <string>
#include <vector>

#include "console/state/text_set.h"
#include "service/records/location_codes.h"
#include "service/records/number_translator.h"

class CTranslationRuleSet;

// The test page without its widgets: the three lists and a run of the
// service's own translator over the line's settings as they are being
// edited. The line's rule set must outlive this object.
class RuleTestState {
 public:
  enum Scenario { kDialNumber = 0, kIncoming = 1, kOutgoing = 2 };
  enum Reference { kPhoneNumber = 0, kConnectedId = 1 };

  RuleTestState(const CTranslationRuleSet& lineSet, TextSet texts, LocationLookup location = CurrentTapiLocation);

  // Refills the reference and state lists for the selected scenario,
  // keeping the selections where the lists allow it.
  void SelectScenario(int scenario);
  void SelectReference(int reference);
  void SelectState(int state);

  const std::vector<std::string>& Scenarios() const { return m_scenarios; }
  const std::vector<std::string>& References() const { return m_references; }
  const std::vector<std::string>& States() const { return m_states; }
  int SelectedScenario() const { return m_scenario; }
  int SelectedReference() const { return m_reference; }
  int SelectedState() const { return m_state; }
  bool StateListEnabled() const { return m_scenario != kDialNumber; }

  // What the translator makes of `input` with the line's settings now.
  std::string Run(const std::string& input);

 private:
  void FillLists();

  const CTranslationRuleSet& m_lineSet;
  TextSet m_texts;
  CNumberTranslator m_translator;
  std::vector<std::string> m_scenarios;
  std::vector<std::string> m_references;
  std::vector<std::string> m_states;
  int m_scenario = kDialNumber;
  int m_reference = 0;
  int m_state = 0;
};
