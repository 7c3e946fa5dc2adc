#pragma once

#include <optional>
#include <string>
#include <vector>

#include "provider_ui/discovered_device.h"
#include "provider_ui/ui_text.h"

// The pages of the autodetect wizard.
enum class WizardPage { kWelcome = 0, kWifi = 1, kBluetooth = 2, kCloud = 3, kResult = 5 };

// What the wizard window must do after an input, besides showing the state.
enum class WizardAction {
  kNone,
  kStartSearch,      // start the reader of the page's kind and the progress
  kStopSearch,       // end the running search (it then reports SearchEnded)
  kInstallSelected,  // end any search, then the PIN check of SelectedDevice()
  kFinish,           // end any search, close with OK and Result()
  kCancel,           // end any search, close without a device
};

// The state and rules of the autodetect wizard, without widgets: the page,
// the chosen kind, the search and its result rows, and which control is
// shown, enabled and labelled how. The window shows it and forwards input.
class WizardState {
 public:
  WizardState();

  WizardPage page() const { return m_page; }
  int kind() const { return m_kind; }
  bool searching() const { return m_searching; }
  const std::vector<DiscoveredDevice>& rows() const { return m_rows; }

  // Welcome page: an option picture was clicked (chooses and acts as Next).
  WizardAction ChooseKind(int kind);
  WizardAction Next();
  WizardAction Back();
  WizardAction Cancel();
  // "Start discovery" on a search page.
  WizardAction StartDiscovery();
  // "Add device manually" (on a search page whenever no search runs): the
  // result is a manual record of the chosen kind.
  WizardAction AddManually();

  // A device the running search found; false when it is dropped (no search
  // running, or a row with its MAC address is there).
  bool AddFoundDevice(const DiscoveredDevice& device);
  // The search ended: on to the result page when rows were found.
  // `noSerialPort`: a Bluetooth search had no serial port to probe at all,
  // which the page then says (with how to bind one) instead of "No device".
  void SearchEnded(bool noSerialPort = false);

  // Result page: a row got the focus (-1: none).
  void FocusRow(int row);
  int focusedRow() const { return m_focusedRow; }
  // A double click on a row, or the select button.
  WizardAction ActivateRow(int row);
  // The device of the focused row, as the PIN check takes it.
  std::optional<DiscoveredDevice> SelectedDevice() const;
  // The PIN check of the selected device: passed (with the PIN now in the
  // device) closes the wizard with it; failed clears the selection.
  WizardAction PinChecked(std::optional<DiscoveredDevice> proven);

  // Cloud page fields (the cloud ID is cut to kMaxCloudId characters).
  static constexpr std::size_t kMaxCloudId = 9;
  void SetCloudId(std::string cloudId);
  void SetCloudPin(std::string pin);
  const std::string& cloudId() const { return m_cloudId; }
  const std::string& cloudPin() const { return m_cloudPin; }

  // The device the wizard closes with.
  const std::optional<DiscoveredDevice>& Result() const { return m_result; }

  // What the controls show.
  bool BackEnabled() const;
  bool NextEnabled() const;
  TextId NextText() const;
  bool StartEnabled() const;
  bool SearchControlsVisible() const;  // searching label, progress bar
  bool NoDeviceVisible() const { return m_noDevice; }
  TextId NoDeviceText() const { return m_noSerialPort ? TextId::kNoSerialPort : TextId::kNoDevice; }
  bool AddManuallyVisible() const;
  bool ListVisible() const;
  bool CloudTestEnabled() const;  // the cloud page's connection test
  bool SelectEnabled() const { return m_focusedRow >= 0; }
  bool CancelEnabled() const { return !m_cancelled; }
  // "Scanning Network..." with " (Devices found: N)" once there are rows.
  std::string SearchingText(Language language) const;

 private:
  void ShowPage(WizardPage page);
  bool IsSearchPage() const { return m_page == WizardPage::kWifi || m_page == WizardPage::kBluetooth; }
  bool CloudFieldsComplete() const;

  WizardPage m_page = WizardPage::kWelcome;
  int m_kind = kDeviceKindWifi;
  bool m_searching = false;
  bool m_noDevice = false;
  bool m_noSerialPort = false;
  bool m_cancelled = false;
  std::vector<DiscoveredDevice> m_rows;
  int m_focusedRow = -1;
  std::string m_cloudId;
  std::string m_cloudPin;
  std::optional<DiscoveredDevice> m_result;
};
