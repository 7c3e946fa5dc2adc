#pragma once

#include <QDialog>

#include "provider_ui/phone_list_state.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTreeWidget;

// The main configuration window: the registered phones (one line each),
// adding one through the autodetect wizard, editing and removing them, the
// language, and saving. With `add` set the new-device flow starts at once.
// The state lives in PhoneListState.
class PhoneListDialog : public QDialog {
 public:
  PhoneListDialog(bool add, QWidget* parent = nullptr);

  // Runs "Connect new device": the wizard, then the new row.
  void CreateNewItem();

 private:
  void SetTexts();
  void FillRows();
  void Refresh();
  void EditSelected();
  void OnOk();

  PhoneListState m_state;
  QTreeWidget* m_list = nullptr;
  QComboBox* m_language = nullptr;
  QGroupBox* m_advanced = nullptr;
  QLabel* m_languageLabel = nullptr;
  QPushButton* m_add = nullptr;
  QPushButton* m_edit = nullptr;
  QPushButton* m_remove = nullptr;
  QPushButton* m_about = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_apply = nullptr;
  bool m_filling = false;
};
