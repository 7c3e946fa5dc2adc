#pragma once

#include <QDialog>

#include <optional>
#include <vector>

#include "provider_ui/discovered_device.h"
#include "provider_ui/windows/discovery_session.h"
#include "provider_ui/wizard_state.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The autodetect wizard: choose WiFi, Bluetooth or Cloud, search for the
// phone (or type its cloud ID and PIN), pick it and prove its PIN. The
// state lives in WizardState; this window shows it and forwards input.
class AutodetectWizard : public QDialog {
 public:
  explicit AutodetectWizard(QWidget* parent);

  // The device chosen, once the wizard closed with OK.
  const std::optional<DiscoveredDevice>& device() const { return m_state.Result(); }

 private:
  QWidget* MakeWelcomePage();
  QWidget* MakeSearchPage(int kind);
  QWidget* MakeCloudPage();
  void Act(WizardAction action);
  void InstallSelectedDevice();
  void Refresh();
  void reject() override;

  WizardState m_state;
  DiscoverySession m_session;
  QStackedWidget* m_pages = nullptr;
  QPushButton* m_back = nullptr;
  QPushButton* m_next = nullptr;
  QPushButton* m_manual = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_startWifi = nullptr;
  QPushButton* m_startBluetooth = nullptr;
  QPushButton* m_cloudTest = nullptr;
  QLineEdit* m_cloudId = nullptr;
  QLineEdit* m_cloudPin = nullptr;
  QLabel* m_searching = nullptr;
  QLabel* m_noDevice = nullptr;
  QLabel* m_resultHint = nullptr;
  QLabel* m_listLabel = nullptr;
  QProgressBar* m_progress = nullptr;
  QListWidget* m_list = nullptr;
  std::vector<QToolButton*> m_options;  // the welcome page's kinds
};
