/*
 * The autodetect wizard's rules, kept apart from widgets. Input methods change the page and flags
 * and return a WizardAction for the window to carry out, and the const queries tell the window
 * what to show. A search runs from StartDiscovery to SearchEnded; rows are collected only in
 * between, and SearchEnded moves on to the result page when some were found. The wizard ends with
 * m_result, set by the cloud page, AddManually or a passed PIN check. Cancel clears it.
 */
#include "provider_ui/wizard_state.h"

#include <algorithm>

WizardState::WizardState() = default;

// Ignored outside the welcome page; otherwise the chosen kind steers Next.
WizardAction WizardState::ChooseKind(int kind) {
  if (m_page != WizardPage::kWelcome) return WizardAction::kNone;
  m_kind = kind;
  return Next();
}

void WizardState::ShowPage(WizardPage page) {
  m_page = page;
  m_noDevice = false;
  m_noSerialPort = false;
  m_focusedRow = -1;
  if (IsSearchPage() || page == WizardPage::kCloud) {
    // Next on a search page waits for rows of a new search.
    m_rows.clear();
  }
}

WizardAction WizardState::Next() {
  switch (m_page) {
    case WizardPage::kWelcome:
      // Any kind other than Wi-Fi or Bluetooth leads to the cloud page.
      ShowPage(m_kind == kDeviceKindWifi        ? WizardPage::kWifi
               : m_kind == kDeviceKindBluetooth ? WizardPage::kBluetooth
                                                : WizardPage::kCloud);
      return WizardAction::kNone;
    case WizardPage::kWifi:
    case WizardPage::kBluetooth:
      // Next cannot move a search page forward itself: while a search runs it asks for the search
      // to stop, and SearchEnded then moves to the result page.
      return m_searching ? WizardAction::kStopSearch : WizardAction::kNone;
    case WizardPage::kCloud: {
      // The cloud device is built only from the typed ID and PIN, with the fixed model name.
      if (!CloudFieldsComplete()) return WizardAction::kNone;
      DiscoveredDevice device;
      device.connectionType = kDeviceKindCloud;
      device.model = "Android Phone";
      device.cloudIDTyped = m_cloudId;
      device.pin = m_cloudPin;
      m_result = device;
      return WizardAction::kFinish;
    }
    case WizardPage::kResult:
      return m_focusedRow >= 0 ? WizardAction::kInstallSelected : WizardAction::kNone;
  }
  return WizardAction::kNone;
}

WizardAction WizardState::Back() {
  switch (m_page) {
    case WizardPage::kWelcome:
      return WizardAction::kNone;
    case WizardPage::kWifi:
    case WizardPage::kBluetooth:
    case WizardPage::kCloud: {
      // Leaving a search or cloud page ends any running search first.
      const bool wasSearching = m_searching;
      m_searching = false;
      ShowPage(WizardPage::kWelcome);
      return wasSearching ? WizardAction::kStopSearch : WizardAction::kNone;
    }
    case WizardPage::kResult:
      // The result page returns to the search page of its kind, and ShowPage clears the old rows.
      // Kinds other than Bluetooth return to the Wi-Fi page.
      ShowPage(m_kind == kDeviceKindBluetooth ? WizardPage::kBluetooth : WizardPage::kWifi);
      return WizardAction::kNone;
  }
  return WizardAction::kNone;
}

WizardAction WizardState::Cancel() {
  // Once cancelled, CancelEnabled stays false.
  m_cancelled = true;
  m_searching = false;
  m_result.reset();
  return WizardAction::kCancel;
}

WizardAction WizardState::StartDiscovery() {
  // A second start while a search runs, or a start off a search page, does nothing.
  if (!IsSearchPage() || m_searching) return WizardAction::kNone;
  m_rows.clear();
  m_searching = true;
  m_noDevice = false;
  m_noSerialPort = false;
  return WizardAction::kStartSearch;
}

WizardAction WizardState::AddManually() {
  m_searching = false;
  m_result = MakeManualDevice(m_kind);
  return WizardAction::kFinish;
}

bool WizardState::AddFoundDevice(const DiscoveredDevice& device) {
  if (!m_searching) return false;
  // Duplicates are found by MAC address. A second report of a phone already listed adds no row,
  // even if its other fields differ.
  const bool known = std::any_of(m_rows.begin(), m_rows.end(),
                                 [&](const DiscoveredDevice& row) { return row.macAddress == device.macAddress; });
  if (known) return false;
  m_rows.push_back(device);
  return true;
}

void WizardState::SearchEnded(bool noSerialPort) {
  m_searching = false;
  // If the page changed while the search ran, the end only clears m_searching.
  if (!IsSearchPage()) return;
  if (!m_rows.empty()) {
    m_page = WizardPage::kResult;
    m_focusedRow = -1;
  } else {
    m_noDevice = true;
    // The no-serial-port text applies only on the Bluetooth page; on the Wi-Fi page an empty
    // search always shows "no device".
    m_noSerialPort = noSerialPort && m_page == WizardPage::kBluetooth;
  }
}

void WizardState::FocusRow(int row) {
  // Out-of-range rows and pages other than the result page clear the focus. With two rows,
  // FocusRow(2) gives -1.
  m_focusedRow = (m_page == WizardPage::kResult && row >= 0 && row < static_cast<int>(m_rows.size())) ? row : -1;
}

WizardAction WizardState::ActivateRow(int row) {
  FocusRow(row);
  return m_focusedRow >= 0 ? WizardAction::kInstallSelected : WizardAction::kNone;
}

std::optional<DiscoveredDevice> WizardState::SelectedDevice() const {
  if (m_focusedRow < 0) return std::nullopt;
  return m_rows[static_cast<std::size_t>(m_focusedRow)];
}

// A failed check clears the focus, so Next and Select stay disabled until a row is chosen again.
WizardAction WizardState::PinChecked(std::optional<DiscoveredDevice> proven) {
  if (!proven) {
    m_focusedRow = -1;
    return WizardAction::kNone;
  }
  m_result = std::move(proven);
  return WizardAction::kFinish;
}

void WizardState::SetCloudId(std::string cloudId) {
  // Longer input is cut, so a ten-character ID keeps its first nine.
  if (cloudId.size() > kMaxCloudId) cloudId.resize(kMaxCloudId);
  m_cloudId = std::move(cloudId);
}

void WizardState::SetCloudPin(std::string pin) {
  m_cloudPin = std::move(pin);
}

bool WizardState::CloudFieldsComplete() const {
  // With the nine-character cap, the ID counts as complete only at exactly nine characters: eight
  // are not enough.
  return !m_cloudPin.empty() && m_cloudId.size() > 8;
}

bool WizardState::BackEnabled() const {
  return m_page != WizardPage::kWelcome;
}

bool WizardState::NextEnabled() const {
  switch (m_page) {
    case WizardPage::kWelcome:
      return true;
    case WizardPage::kWifi:
    case WizardPage::kBluetooth:
      // On a search page Next is enabled once rows exist, which happens only while a search runs.
      return !m_rows.empty();
    case WizardPage::kCloud:
      return CloudFieldsComplete();
    case WizardPage::kResult:
      // Finish needs a device; the page's hint says to select one.
      return m_focusedRow >= 0;
  }
  return false;
}

TextId WizardState::NextText() const {
  return m_page == WizardPage::kResult ? TextId::kFinish : TextId::kNext;
}

bool WizardState::StartEnabled() const {
  return IsSearchPage() && !m_searching;
}

bool WizardState::SearchControlsVisible() const {
  return IsSearchPage() && m_searching;
}

// Shown on a search page whenever no search is running, including when the last search found
// nothing.
bool WizardState::AddManuallyVisible() const {
  // Also after a search that found nothing: adding by hand is the way on.
  return IsSearchPage() && !m_searching;
}

bool WizardState::ListVisible() const {
  return (IsSearchPage() && m_searching) || m_page == WizardPage::kResult;
}

bool WizardState::CloudTestEnabled() const {
  return m_page == WizardPage::kCloud && CloudFieldsComplete();
}

// For example, with three rows this gives the scanning text followed by " (", the devices-found
// text, "3" and ")".
std::string WizardState::SearchingText(Language language) const {
  std::string text = UiText(TextId::kScanning, language);
  if (!m_rows.empty()) {
    text += " (" + UiText(TextId::kDevicesFound, language) + std::to_string(m_rows.size()) + ")";
  }
  return text;
}
