/*
 * Edits the rule set's general dialling settings and smart-routing numbers. Each field stores its
 * text into the rule set as the user edits it. Fill copies the stored values into the widgets with
 * m_filling set, then updates whether the access code can be edited, which depends on the selected
 * number format.
 */
#include "console/windows/rule_general_page.h"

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

RuleGeneralPage::RuleGeneralPage(CTranslationRuleSet& ruleSet, QWidget* parent) : RuleSetPage(ruleSet, parent) {
  auto* layout = new QVBoxLayout(this);

  auto* dialling = new QGroupBox(WindowText(TextId::GeneralDiallingRules), this);
  auto* form = new QFormLayout(dialling);
  m_internalLength = new QLineEdit(dialling);
  // Caps typing at two characters; StoreInternalNumberLength still decides what is actually
  // stored.
  m_internalLength->setMaxLength(2);
  form->addRow(WindowText(TextId::GeneralInternalLength), m_internalLength);
  m_accessCodeLabel = new QLabel(WindowText(TextId::GeneralAccessCode), dialling);
  m_accessCode = new QLineEdit(dialling);
  form->addRow(m_accessCodeLabel, m_accessCode);
  m_format = NewNumberFormatList(dialling);
  form->addRow(WindowText(TextId::LabelFormat), m_format);
  layout->addWidget(dialling);

  auto* routing = new QGroupBox(WindowText(TextId::GeneralSmartRouting), this);
  auto* routingLayout = new QVBoxLayout(routing);
  auto* prompt = new QLabel(
      WindowText(TextId::GeneralSmartRoutingPrompt), routing);
  prompt->setWordWrap(true);
  routingLayout->addWidget(prompt);
  m_smartRouting = new QLineEdit(routing);
  routingLayout->addWidget(m_smartRouting);
  for (const TextId hint : {TextId::GeneralHintComma, TextId::GeneralHintDigits, TextId::GeneralHintExample}) {
    auto* label = new QLabel(WindowText(hint), routing);
    label->setWordWrap(true);
    routingLayout->addWidget(label);
  }
  layout->addWidget(routing);
  layout->addStretch(1);

  connect(m_internalLength, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (m_filling) return;
    InternalLengthResult result = StoreInternalNumberLength(m_ruleSet, text.toStdString());
    if (!result.stored) {
      // When the text is refused, the field is reset to result.shownValue, so it does not keep
      // showing a value that was not stored.
      m_internalLength->setText(QString::number(result.shownValue));
    }
  });
  // These two handlers need no m_filling check, because textEdited fires only on user edits and
  // not on Fill's setText.
  connect(m_accessCode, &QLineEdit::textEdited, this,
          [this](const QString& text) { m_ruleSet.DialAccessCode.set(text.toStdString()); });
  connect(m_format, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (m_filling || index < 0) return;
    m_ruleSet.DialNumberFormat.set(index);
    // A new format can enable or disable the access-code field and its label at once.
    UpdateAccessCode();
  });
  connect(m_smartRouting, &QLineEdit::textEdited, this,
          [this](const QString& text) { m_ruleSet.SmartRoutingNumbers.set(text.toStdString()); });
  Fill();
}

void RuleGeneralPage::Fill() {
  m_filling = true;
  m_internalLength->setText(QString::number(m_ruleSet.InternalNumberLength.get()));
  m_accessCode->setText(QString::fromStdString(m_ruleSet.DialAccessCode.get()));
  m_format->setCurrentIndex(FormatListIndex(m_ruleSet.DialNumberFormat.get()));
  m_smartRouting->setText(QString::fromStdString(m_ruleSet.SmartRoutingNumbers.get()));
  m_filling = false;
  // Runs after m_filling is cleared. It also covers a fill that leaves the index unchanged, when
  // no currentIndexChanged arrives.
  UpdateAccessCode();
}

void RuleGeneralPage::UpdateAccessCode() {
  const bool enabled = AccessCodeEnabled(m_format->currentIndex());
  m_accessCode->setEnabled(enabled);
  m_accessCodeLabel->setEnabled(enabled);
}
