/*
 * Declares the general page. m_filling is true only while Fill copies stored values into the
 * widgets, and the accessors expose the page's child widgets.
 */
#pragma once

#include "console/windows/rule_set_page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// Page "Allgemein": dialling rules and smart routing.
class RuleGeneralPage : public RuleSetPage {
  Q_OBJECT

 public:
  RuleGeneralPage(CTranslationRuleSet& ruleSet, QWidget* parent);
  void Fill() override;

  // The page owns these widgets; callers get plain pointers without taking ownership.
  QLineEdit* InternalLength() const { return m_internalLength; }
  QLineEdit* AccessCode() const { return m_accessCode; }
  QComboBox* Format() const { return m_format; }
  QLineEdit* SmartRouting() const { return m_smartRouting; }

 private:
  void UpdateAccessCode();

  QLineEdit* m_internalLength;
  QLabel* m_accessCodeLabel;
  QLineEdit* m_accessCode;
  QComboBox* m_format;
  QLineEdit* m_smartRouting;
  bool m_filling = false;  // suppresses storing while filling
};
