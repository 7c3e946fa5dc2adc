#pragma once

#include <QDialog>

#include <map>
#include <memory>

#include "provider_ui/phone_settings_state.h"

class LineConfiguration;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The settings of one phone (one line). Works on `config`, which must
// outlive the dialog; OK writes the fields into it when they are complete,
// Cancel leaves it as it was. The state lives in PhoneSettingsState.
class PhoneSettingsDialog : public QDialog {
 public:
  PhoneSettingsDialog(LineConfiguration& config, QWidget* parent);

 private:
  QLineEdit* AddEdit(SettingsField field, const char* name);
  void ShowFields();
  void Refresh();
  void OnOk();
  void OnAutodetect();
  void OnTest();
  // Tells the problem and focuses its field.
  void ShowProblem(const SettingsProblem& problem);

  LineConfiguration& m_config;
  // What OK hands to m_config: the line as the autodetect wizard left it.
  std::unique_ptr<LineConfiguration> m_working;
  PhoneSettingsState m_state;
  std::map<SettingsField, QLineEdit*> m_edits;
  QComboBox* m_mode = nullptr;
  QComboBox* m_comPort = nullptr;
  QLabel* m_modeLabel = nullptr;
  QLabel* m_pinLabel = nullptr;
  QLabel* m_cloudIdLabel = nullptr;
  QLabel* m_portLabel = nullptr;
  QLabel* m_noSerialPort = nullptr;
  QCheckBox* m_fallback = nullptr;
  QCheckBox* m_runAsUser = nullptr;
  QPushButton* m_autodetect = nullptr;
  QPushButton* m_test = nullptr;
  QPushButton* m_help = nullptr;
  bool m_showing = false;  // fields are being filled from the state
};
