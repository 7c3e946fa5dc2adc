/*
 * Keeps the phone settings dialog's values apart from any widgets. Load copies a LineConfiguration
 * into a map of field texts and a map of per-mode texts, and the setters edit them under length
 * and choice rules. Validate names the first problem that must keep the dialog open, and ApplyTo
 * writes the values back into a configuration. The mode field is one text box shared by all modes:
 * its shown text sits in m_fields, while m_modeTexts remembers what each mode held, so switching
 * back restores it. The constructor runs Load after taking the port list, and Load can run again
 * to replace every value.
 */
#include "provider_ui/phone_settings_state.h"

#include <algorithm>

#include "provider/connection_mode.h"
#include "provider/line_configuration.h"
#include "provider/wifi_connection.h"
#include "provider_ui/device_application.h"

namespace {

// Get returns a reference, so a field with no entry needs an empty string that outlives the call.
const std::string kEmpty;

// The modes in which Validate requires a PIN; Application and BluetoothHFP pass without one.
bool NeedsPin(int mode) {
  return mode == kConnectionModeCloud || mode == kConnectionModeWiFi || mode == kConnectionModeBluetooth;
}

// A stored port number that names a port (0 and the "none" value do not).
bool NamesPort(uint32_t port) {
  // The "none" value is what ApplyTo writes for a Bluetooth line with no chosen port.
  return port != 0 && port != static_cast<uint32_t>(-1);
}

// A TCP port typed as decimal digits, 1 to 65535.
std::optional<uint32_t> TcpPort(const std::string& text) {
  // Allowing five digits at most keeps the sum below 100000, so it cannot overflow; a longer
  // number would exceed 65535 anyway.
  if (text.empty() || text.size() > 5) return std::nullopt;
  uint32_t port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<uint32_t>(c - '0');
  }
  // Rejects "0", "00000" and 65536 to 99999.
  if (port == 0 || port > 65535) return std::nullopt;
  return port;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size test comes first so the subtraction cannot wrap; an empty tail matches any text.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

PhoneSettingsState::PhoneSettingsState(const LineConfiguration& config, std::vector<uint32_t> comPorts)
    : m_comPorts(std::move(comPorts)) {
  // m_comPorts is already filled here, and Load needs it to tell installed ports from absent ones.
  Load(config);
}

void PhoneSettingsState::Load(const LineConfiguration& config) {
  // Both maps start empty, so a reload keeps nothing of the earlier configuration.
  m_fields.clear();
  m_modeTexts.clear();
  m_fields[SettingsField::kName] = config.getLineName();
  m_fields[SettingsField::kNumber] = config.getOutCallerID();
  m_fields[SettingsField::kPin] = config.getUserPIN();
  m_fields[SettingsField::kInPrefix] = config.getAddInPrefix();
  m_fields[SettingsField::kOutPrefix] = config.getRemoveOutPrefix();
  const PushConnectionSettings push = config.getPushSettings();
  m_fields[SettingsField::kCloudId] = push.UserID;
  const AppConnectionSettings app = config.getAppSettings();
  m_fields[SettingsField::kParameter] = app.AppParams;
  m_runAsUser = app.AppRunAsUser;
  m_cloudFallback = config.getCloudFallBack();
  // The push user ID is stored twice: as the Cloud mode's mode-field text and as kCloudId, which
  // ApplyTo uses for WiFi and Bluetooth.
  m_modeTexts[kConnectionModeCloud] = push.UserID;
  const WifiConnectionSettings wifi = config.getWifiSettings();
  m_modeTexts[kConnectionModeWiFi] = wifi.Hostname;
  // A stored port of 0 shows as kDefaultPhoneAppPort, so the port field is never blank after Load.
  m_fields[SettingsField::kPort] = std::to_string(wifi.Port != 0 ? wifi.Port : kDefaultPhoneAppPort);
  m_modeTexts[kConnectionModeApplication] = app.AppPath;
  const uint32_t port = config.getBluetoothSettings().BTSerialPort;
  m_comPort.reset();
  m_keptComPort.reset();
  m_mode = config.getConnectionMode();
  const bool installed = std::find(m_comPorts.begin(), m_comPorts.end(), port) != m_comPorts.end();
  // A Bluetooth phone keeps its port while it is not bound; another line's
  // stored port means nothing yet.
  if (NamesPort(port) && (installed || m_mode == kConnectionModeBluetooth)) {
    m_comPort = port;
    // Keeping the port makes ComPortChoices still offer it. A Bluetooth line on port 7 with ports
    // {3, 4} installed gets m_comPort 7 and choices {3, 4, 7}. A WiFi line with stored port 7 gets
    // no port at all.
    if (!installed) m_keptComPort = port;
  }
  // Set only here, so an HFP line keeps HFP among ModeChoices after switching away from it.
  m_loadedMode = m_mode;
  // An HFP line's mode field shows its outgoing caller ID. Other modes show their remembered text,
  // which Load does not cut to MaxLength.
  m_fields[SettingsField::kModeField] = m_mode == kConnectionModeBluetoothHFP ? config.getOutCallerID() : ModeText(m_mode);
}

std::size_t PhoneSettingsState::MaxLength(SettingsField field, int mode) {
  // Only kModeField depends on the mode. kPort's 5 matches the five digits TcpPort accepts, and
  // the PIN, prefixes, cloud ID and parameter take 29.
  switch (field) {
    case SettingsField::kName:
    case SettingsField::kNumber:
      return 62;
    case SettingsField::kModeField:
      return mode == kConnectionModeApplication ? 1023 : 29;
    case SettingsField::kPort:
      return 5;
    default:
      return 29;
  }
}

std::string& PhoneSettingsState::ModeText(int mode) {
  // operator[] creates an empty entry for a mode never loaded, so the reference is always valid;
  // this is also why ModeText is not const.
  return m_modeTexts[mode];
}

void PhoneSettingsState::Set(SettingsField field, std::string text) {
  if (field == SettingsField::kComPort) return;
  // The limit uses the current mode, so the mode field takes 1023 characters only in Application
  // mode.
  const std::size_t limit = MaxLength(field, m_mode);
  if (text.size() > limit) text.resize(limit);
  // Mode-field edits are also remembered for the current mode, so they return after switching away
  // and back. In HFP the field holds the caller ID rather than a mode text, so nothing is
  // remembered.
  if (field == SettingsField::kModeField && m_mode != kConnectionModeBluetoothHFP) ModeText(m_mode) = text;
  m_fields[field] = std::move(text);
}

const std::string& PhoneSettingsState::Get(SettingsField field) const {
  const auto found = m_fields.find(field);
  return found != m_fields.end() ? found->second : kEmpty;
}

std::vector<uint32_t> PhoneSettingsState::ComPortChoices() const {
  std::vector<uint32_t> choices = m_comPorts;
  if (m_keptComPort) choices.push_back(*m_keptComPort);
  return choices;
}

bool PhoneSettingsState::ComPortAbsent(uint32_t port) const {
  return std::find(m_comPorts.begin(), m_comPorts.end(), port) == m_comPorts.end();
}

void PhoneSettingsState::SetComPort(std::optional<uint32_t> port) {
  const std::vector<uint32_t> choices = ComPortChoices();
  // A port outside the choices counts as no port rather than being ignored, so the previous
  // selection is cleared.
  if (port && std::find(choices.begin(), choices.end(), *port) == choices.end()) port.reset();
  m_comPort = port;
}

std::vector<int> PhoneSettingsState::ModeChoices() const {
  std::vector<int> modes = {kConnectionModeCloud, kConnectionModeWiFi, kConnectionModeApplication,
                            kConnectionModeBluetooth};
  if (m_loadedMode == kConnectionModeBluetoothHFP) modes.push_back(kConnectionModeBluetoothHFP);
  return modes;
}

void PhoneSettingsState::SetMode(int mode) {
  const std::vector<int> modes = ModeChoices();
  // Unknown modes and the current mode change nothing, so reselecting a mode keeps the name and
  // the mode field as typed.
  if (std::find(modes.begin(), modes.end(), mode) == modes.end() || mode == m_mode) return;
  // A name made of the model and the mode follows the mode, in the language
  // it was made in; a mode name both languages share ("WLAN") counts as the
  // current language's.
  std::string& name = m_fields[SettingsField::kName];
  const Language current = CurrentLanguage();
  const Language other = current == Language::kGerman ? Language::kEnglish : Language::kGerman;
  for (const Language language : {current, other}) {
    // The tail includes the separating space. An empty display name gives a one-character tail,
    // which the size test below refuses.
    const std::string oldTail = " " + ConnectionModeDisplayName(m_mode, language);
    const std::string newName = ConnectionModeDisplayName(mode, language);
    // With old display name "A" and new "B", "Desk A" becomes "Desk B". A name not ending in " A"
    // in either language is left alone.
    if (oldTail.size() > 1 && !newName.empty() && EndsWith(name, oldTail)) {
      name = name.substr(0, name.size() - oldTail.size()) + " " + newName;
      // The new display name can be longer than the old one, so the result is cut to the name's 62
      // characters.
      if (name.size() > MaxLength(SettingsField::kName, mode)) name.resize(MaxLength(SettingsField::kName, mode));
      break;
    }
  }
  // Updated only after the rename, because the rename needs the old mode's display name.
  m_mode = mode;
  if (mode == kConnectionModeBluetoothHFP) return;
  // This is a copy, so cutting it for display leaves the remembered text whole. For example, a
  // 40-character host name from the configuration shows as 29 characters but stays 40 in
  // m_modeTexts.
  std::string text = ModeText(mode);
  const std::size_t limit = MaxLength(SettingsField::kModeField, mode);
  if (text.size() > limit) text.resize(limit);
  m_fields[SettingsField::kModeField] = text;
}

ModeLayout PhoneSettingsState::Layout() const {
  ModeLayout layout;
  switch (m_mode) {
    case kConnectionModeCloud:
      layout.modeFieldLabel = TextId::kCloudId;
      layout.testVisible = true;
      break;
    case kConnectionModeWiFi:
      layout.modeFieldLabel = TextId::kIpHostname;
      layout.autodetectVisible = true;
      layout.fallbackVisible = true;
      layout.portVisible = true;
      break;
    case kConnectionModeApplication:
      layout.modeFieldLabel = TextId::kApplication;
      layout.pinLabel = TextId::kParameter;
      // The PIN row is relabelled, but the PIN itself is hidden and the parameter input is shown
      // instead.
      layout.pinVisible = false;
      layout.parameterVisible = true;
      layout.runAsUserVisible = true;
      layout.helpVisible = true;
      break;
    case kConnectionModeBluetooth:
      layout.modeFieldLabel = TextId::kComPort;
      layout.modeFieldVisible = false;
      layout.comPortVisible = true;
      layout.autodetectVisible = true;
      layout.fallbackVisible = true;
      // The hint appears only when no port is installed, the same case in which Validate lets
      // Bluetooth pass without a port.
      layout.noSerialPortVisible = m_comPorts.empty();
      break;
    default:  // BluetoothHFP: its number is the line's phone number above
      layout.modeFieldLabel = TextId::kPhoneNumber;
      layout.modeFieldVisible = false;
      layout.pinVisible = false;
      break;
  }
  return layout;
}

std::optional<SettingsProblem> PhoneSettingsState::Validate() const {
  // Checks run in a fixed order and the first failure wins: a Cloud line with an empty PIN and an
  // empty name reports only the PIN.
  if (NeedsPin(m_mode) && Get(SettingsField::kPin).empty()) {
    return SettingsProblem{TextId::kPinNotSet, SettingsField::kPin};
  }
  if (m_mode == kConnectionModeCloud && Get(SettingsField::kName).empty()) {
    return SettingsProblem{TextId::kPhoneNameNotSet, SettingsField::kName};
  }
  if (m_mode == kConnectionModeCloud && Get(SettingsField::kModeField).empty()) {
    return SettingsProblem{TextId::kCloudIdNotSet, SettingsField::kModeField};
  }
  if (m_mode == kConnectionModeWiFi && Get(SettingsField::kModeField).empty()) {
    return SettingsProblem{TextId::kAddressNotSet, SettingsField::kModeField};
  }
  // The port text must parse as 1 to 65535; the five-character limit alone lets "99999" or "0"
  // through.
  if (m_mode == kConnectionModeWiFi && !TcpPort(Get(SettingsField::kPort))) {
    return SettingsProblem{TextId::kPortInvalid, SettingsField::kPort};
  }
  // With no serial port at all the phone is kept without one (the dialog
  // says how to bind one); with ports to choose from, one is needed.
  if (m_mode == kConnectionModeBluetooth && !m_comPort && !m_comPorts.empty()) {
    return SettingsProblem{TextId::kSelectComPort, SettingsField::kComPort};
  }
  return std::nullopt;
}

void PhoneSettingsState::ApplyTo(LineConfiguration* config) const {
  // config must not be null. Common fields are written for every mode; the settings of modes other
  // than m_mode stay as config has them.
  const std::string& name = Get(SettingsField::kName);
  config->setLineName(name);
  config->setInCalledIDName(name);
  config->setOutCallerIDName(name);
  config->setInCalledID(Get(SettingsField::kNumber));
  config->setOutCallerID(Get(SettingsField::kNumber));
  config->setUserPIN(Get(SettingsField::kPin));
  config->setAddInPrefix(Get(SettingsField::kInPrefix));
  config->setRemoveOutPrefix(Get(SettingsField::kOutPrefix));
  config->setCloudFallBack(m_cloudFallback);
  config->setConnectionMode(m_mode);
  // Read before the switch and written after it, so modes that do not set UserID write it back
  // unchanged.
  PushConnectionSettings push = config->getPushSettings();
  switch (m_mode) {
    case kConnectionModeCloud:
      push.UserID = Get(SettingsField::kModeField);
      break;
    case kConnectionModeWiFi: {
      WifiConnectionSettings wifi = config->getWifiSettings();
      // The address is passed on only when it differs from the stored host name, so an unchanged
      // one leaves the other WiFi settings as they are.
      if (wifi.Hostname != Get(SettingsField::kModeField)) SetWifiAddress(&wifi, Get(SettingsField::kModeField));
      // An unparsable port keeps the stored one; Validate reports such a port.
      if (const auto port = TcpPort(Get(SettingsField::kPort))) wifi.Port = *port;
      config->setWifiSettings(wifi);
      // WiFi and Bluetooth take the cloud ID from its own field, while Cloud mode takes it from
      // the mode field.
      push.UserID = Get(SettingsField::kCloudId);
      break;
    }
    case kConnectionModeApplication: {
      AppConnectionSettings app = config->getAppSettings();
      app.AppPath = Get(SettingsField::kModeField);
      app.AppParams = Get(SettingsField::kParameter);
      app.AppRunAsUser = m_runAsUser;
      config->setAppSettings(app);
      break;
    }
    case kConnectionModeBluetooth: {
      BluetoothConnectionSettings bluetooth = config->getBluetoothSettings();
      // No chosen port is written as the "none" value, which NamesPort refuses on the next Load.
      bluetooth.BTSerialPort = m_comPort ? *m_comPort : static_cast<uint32_t>(-1);
      config->setBluetoothSettings(bluetooth);
      push.UserID = Get(SettingsField::kCloudId);
      break;
    }
    default:
      break;
  }
  config->setPushSettings(push);
}
