/*
 * Holds the test page's three selection lists and runs the service's number translator over the
 * line's rule set as it stands. Every selection change goes through FillLists, which rebuilds the
 * reference and state lists for the scenario and clamps the selections into them. Run turns the
 * selections into either a dial-number translation or a call record.
 */
#include "console/state/rule_test_state.h"

#include <algorithm>

#include "service/records/call_state_info.h"
#include "service/records/translation_rule_set.h"
#include "telephony/tapi_contract.h"

RuleTestState::RuleTestState(const CTranslationRuleSet& lineSet, TextSet texts, LocationLookup location)
    : m_lineSet(lineSet), m_texts(texts), m_translator(std::move(location)) {
  m_scenarios = {Text(TextId::TestDialNumber, texts), Text(TextId::TestIncoming, texts),
                 Text(TextId::TestOutgoing, texts)};
  FillLists();
}

void RuleTestState::FillLists() {
  m_states.clear();
  // Dial-number tests have only the phone-number reference and no call state, marked by state -1.
  if (m_scenario == kDialNumber) {
    m_references = {Text(TextId::TestFieldPhoneNumber, m_texts)};
    m_reference = 0;
    m_state = -1;
    return;
  }
  m_references = {Text(TextId::TestFieldPhoneNumber, m_texts), Text(TextId::TestFieldConnectedId, m_texts)};
  m_reference = std::clamp(m_reference, 0, 1);
  // The ConnectedID reference offers only the connected state, so its state list holds just that
  // entry.
  if (m_reference != kPhoneNumber) {
    m_states = {Text(TextId::TestStateConnected, m_texts)};
    m_state = 0;
  } else {
    m_states = {Text(TextId::TestStateDialing, m_texts), Text(TextId::TestStateConnected, m_texts)};
    m_state = std::clamp(m_state, 0, 1);
  }
}

void RuleTestState::SelectScenario(int scenario) {
  m_scenario = std::clamp(scenario, 0, 2);
  FillLists();
}

void RuleTestState::SelectReference(int reference) {
  m_reference = reference;
  FillLists();
}

void RuleTestState::SelectState(int state) {
  if (state >= 0 && static_cast<std::size_t>(state) < m_states.size()) {
    m_state = state;
  }
}

std::string RuleTestState::Run(const std::string& input) {
  // The rule set is reloaded on each run so that edits made since construction take effect.
  m_translator.setRuleSet(m_lineSet);
  if (m_scenario == kDialNumber) {
    return m_translator.translateDialNumber(input);
  }
  CCallStateInfo call;
  call.Origin.set(m_scenario == kIncoming ? LINECALLORIGIN_INBOUND : LINECALLORIGIN_OUTBOUND);
  if (m_reference == kConnectedId) {
    call.LineCallState.set(LINECALLSTATE_CONNECTED);
    call.ConnectedID.set(input);
    m_translator.translateCall(call);
    return call.ConnectedID.get();
  }
  // The states list holds "Rufaufbau" and "Gespräch verbunden" here.
  call.LineCallState.set(m_state == 0 ? LINECALLSTATE_DIALING : LINECALLSTATE_CONNECTED);
  // An incoming call carries the tested number as CallerID, an outgoing call as CalledID.
  xmls::xString& number = m_scenario == kIncoming ? call.CallerID : call.CalledID;
  number.set(input);
  m_translator.translateCall(call);
  return number.get();
}
