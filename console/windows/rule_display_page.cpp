/*
 * Builds one display page that edits either the incoming or the outgoing half of a rule set,
 * chosen once by the incoming flag. Three line edits write into the chosen access-code fields as
 * the user types, and the format list writes the chosen format code. Fill copies the stored values
 * back into the widgets with m_filling set, so the list's own index change is not stored again.
 */
#include "console/windows/rule_display_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "console/state/rule_set_page_rules.h"
#include "console/windows/number_format_list.h"
#include "console/windows/window_text.h"
#include "service/records/translation_rule_set.h"

namespace {

// Binds the edit to the field by reference, so the field must outlive the edit. textEdited fires
// only on user edits and not on setText, so Fill's setText calls never write back. The connection
// is scoped to parent and ends when parent is destroyed.
QLineEdit* StoringEdit(QWidget* parent, xmls::xString& field) {
  auto* edit = new QLineEdit(parent);
  QObject::connect(edit, &QLineEdit::textEdited, parent,
                   [&field](const QString& text) { field.set(text.toStdString()); });
  return edit;
}

}  // namespace

RuleDisplayPage::RuleDisplayPage(CTranslationRuleSet& ruleSet, bool incoming, QWidget* parent)
    : RuleSetPage(ruleSet, parent), m_incoming(incoming) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(WindowText(TextId::DisplayIntro), this));
  layout->addWidget(new QLabel(incoming ? WindowText(TextId::DisplayIncoming)
                                        : WindowText(TextId::DisplayOutgoing),
                               this));
  auto* group = new QGroupBox(WindowText(TextId::DisplayRemoveAccessCode), this);
  auto* form = new QFormLayout(group);
  m_connecting = StoringEdit(this, incoming ? ruleSet.RemoveAccessCode_IncomingConnecting
                                            : ruleSet.RemoveAccessCode_OutgoingConnecting);
  m_connected = StoringEdit(this, incoming ? ruleSet.RemoveAccessCode_IncomingConnected
                                           : ruleSet.RemoveAccessCode_OutgoingConnected);
  m_connectedId = StoringEdit(this, incoming ? ruleSet.RemoveAccessCode_IncomingConnectedID
                                             : ruleSet.RemoveAccessCode_OutgoingConnectedID);
  form->addRow(WindowText(TextId::DisplayNumberRinging), m_connecting);
  form->addRow(WindowText(TextId::DisplayNumberConnected), m_connected);
  form->addRow(WindowText(TextId::DisplayConnectedId), m_connectedId);
  layout->addWidget(group);

  auto* formatForm = new QFormLayout;
  m_format = NewNumberFormatList(this);
  formatForm->addRow(WindowText(TextId::LabelFormat), m_format);
  layout->addLayout(formatForm);
  layout->addStretch(1);

  connect(m_format, &QComboBox::currentIndexChanged, this, [this](int index) {
    // A negative index means no item is current, and nothing is stored then. During Fill the value
    // being shown is already the stored one.
    if (m_filling || index < 0) return;
    (m_incoming ? m_ruleSet.IncomingNumberFormat : m_ruleSet.OutgoingNumberFormat).set(index);
  });
  Fill();
}

void RuleDisplayPage::Fill() {
  m_filling = true;
  const auto& rs = m_ruleSet;
  m_connecting->setText(QString::fromStdString(
      (m_incoming ? rs.RemoveAccessCode_IncomingConnecting : rs.RemoveAccessCode_OutgoingConnecting).get()));
  m_connected->setText(QString::fromStdString(
      (m_incoming ? rs.RemoveAccessCode_IncomingConnected : rs.RemoveAccessCode_OutgoingConnected).get()));
  m_connectedId->setText(QString::fromStdString(
      (m_incoming ? rs.RemoveAccessCode_IncomingConnectedID : rs.RemoveAccessCode_OutgoingConnectedID).get()));
  // FormatListIndex maps the stored code to a list index. The currentIndexChanged this may emit is
  // ignored through m_filling.
  m_format->setCurrentIndex(
      FormatListIndex((m_incoming ? rs.IncomingNumberFormat : rs.OutgoingNumberFormat).get()));
  m_filling = false;
}
