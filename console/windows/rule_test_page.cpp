/*
 * Builds the Test page: three combo boxes filled from a RuleTestState, a line edit for a typed
 * number and a read-only line edit for the result. Fill makes a new state from the rule set and
 * the current text set, fills the scenario box, and then ShowLists fills the reference and state
 * boxes before Run shows the translated number. Each choice the user makes goes to the state
 * first. The lists that depend on it are then refilled and the test runs again. While boxes are
 * refilled, m_showing makes the change handlers return at once, so clearing and refilling a box
 * never passes passing indexes back into the state.
 */
#include "console/windows/rule_test_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "console/windows/window_text.h"

namespace {

// Replaces the box's entries and selects `selected` only when it is below the new count; with two
// items and selected 3, the box shows nothing (-1).
void ShowItems(QComboBox* list, const std::vector<std::string>& items, int selected) {
  list->clear();
  for (const std::string& item : items) {
    list->addItem(QString::fromStdString(item));
  }
  list->setCurrentIndex(selected < list->count() ? selected : -1);
}

}  // namespace

RuleTestPage::RuleTestPage(CTranslationRuleSet& ruleSet, QWidget* parent) : RuleSetPage(ruleSet, parent) {
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  m_scenario = new QComboBox(this);
  m_reference = new QComboBox(this);
  m_stateList = new QComboBox(this);
  m_stateLabel = new QLabel(WindowText(TextId::TestCallState), this);
  form->addRow(WindowText(TextId::TestScenario), m_scenario);
  form->addRow(WindowText(TextId::TestReference), m_reference);
  form->addRow(m_stateLabel, m_stateList);
  layout->addLayout(form);
  layout->addSpacing(8);
  layout->addWidget(new QLabel(WindowText(TextId::TestInput), this));
  m_input = new QLineEdit(this);
  layout->addWidget(m_input);
  layout->addWidget(new QLabel(WindowText(TextId::TestOutput), this));
  m_output = new QLineEdit(this);
  m_output->setReadOnly(true);
  layout->addWidget(m_output);
  layout->addStretch(1);

  // The reference and state lists depend on the scenario, so they are refilled from the state
  // before the test runs again.
  connect(m_scenario, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (m_showing) return;
    m_state->SelectScenario(index);
    ShowLists();
    Run();
  });
  connect(m_reference, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (m_showing) return;
    m_state->SelectReference(index);
    ShowLists();
    Run();
  });
  // A state choice changes no other list, so only the test runs again.
  connect(m_stateList, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (m_showing) return;
    m_state->SelectState(index);
    Run();
  });
  // Every keystroke translates the number again.
  connect(m_input, &QLineEdit::textChanged, this, &RuleTestPage::Run);
  Fill();
}

void RuleTestPage::Fill() {
  // The translator reads the telephony location anew on every run.
  m_state = std::make_unique<RuleTestState>(m_ruleSet, CurrentTextSet());
  // Only the scenario box is guarded here; ShowLists sets and clears the guard itself for the
  // other two boxes.
  m_showing = true;
  ShowItems(m_scenario, m_state->Scenarios(), m_state->SelectedScenario());
  m_showing = false;
  ShowLists();
  Run();
}

void RuleTestPage::showEvent(QShowEvent* event) {
  RuleSetPage::showEvent(event);
  // The other pages may have changed the settings meanwhile.
  Run();
}

void RuleTestPage::ShowLists() {
  m_showing = true;
  ShowItems(m_reference, m_state->References(), m_state->SelectedReference());
  ShowItems(m_stateList, m_state->States(), m_state->SelectedState());
  // The list and its label are enabled or disabled together, as the state says.
  m_stateList->setEnabled(m_state->StateListEnabled());
  m_stateLabel->setEnabled(m_state->StateListEnabled());
  m_showing = false;
}

void RuleTestPage::Run() {
  // The typed text goes to the state as a std::string, and its result replaces the output text.
  m_output->setText(QString::fromStdString(m_state->Run(m_input->text().toStdString())));
}
