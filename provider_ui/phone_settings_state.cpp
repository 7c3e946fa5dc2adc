#include "provider_ui/phone_settings_state.h"

#include <algorithm>

#include "provider/connection_mode.h"
#include "provider/line_configuration.h"
#include "provider/wifi_connection.h"

namespace {

const std::string kEmpty;

bool NeedsPin(int mode) {
  return mode == kConnectionModeCloud || mode == kConnectionModeWiFi || mode == kConnectionModeBluetooth;
}

}  // namespace

PhoneSettingsState::PhoneSettingsState(const LineConfiguration& config, std::vector<uint32_t> comPorts)
    : m_comPorts(std::move(comPorts)) {
  Load(config);
}

void PhoneSettingsState::Load(const LineConfiguration& config) {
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
  m_modeTexts[kConnectionModeCloud] = push.UserID;
  m_modeTexts[kConnectionModeWiFi] = config.getWifiSettings().Hostname;
  m_modeTexts[kConnectionModeApplication] = app.AppPath;
  const uint32_t port = config.getBluetoothSettings().BTSerialPort;
  m_comPort.reset();
  if (std::find(m_comPorts.begin(), m_comPorts.end(), port) != m_comPorts.end()) m_comPort = port;
  m_mode = config.getConnectionMode();
  m_fields[SettingsField::kModeField] = m_mode == kConnectionModeBluetoothHFP ? config.getOutCallerID() : ModeText(m_mode);
}

std::size_t PhoneSettingsState::MaxLength(SettingsField field, int mode) {
  switch (field) {
    case SettingsField::kName:
    case SettingsField::kNumber:
      return 62;
    case SettingsField::kModeField:
      return mode == kConnectionModeApplication ? 1023 : 29;
    default:
      return 29;
  }
}

std::string& PhoneSettingsState::ModeText(int mode) {
  return m_modeTexts[mode];
}

void PhoneSettingsState::Set(SettingsField field, std::string text) {
  if (field == SettingsField::kComPort) return;
  const std::size_t limit = MaxLength(field, m_mode);
  if (text.size() > limit) text.resize(limit);
  if (field == SettingsField::kModeField && m_mode != kConnectionModeBluetoothHFP) ModeText(m_mode) = text;
  m_fields[field] = std::move(text);
}

const std::string& PhoneSettingsState::Get(SettingsField field) const {
  const auto found = m_fields.find(field);
  return found != m_fields.end() ? found->second : kEmpty;
}

void PhoneSettingsState::SetComPort(std::optional<uint32_t> port) {
  if (port && std::find(m_comPorts.begin(), m_comPorts.end(), *port) == m_comPorts.end()) port.reset();
  m_comPort = port;
}

void PhoneSettingsState::SetMode(int mode) {
  if (mode < kConnectionModeCloud || mode > kConnectionModeBluetooth) return;
  m_mode = mode;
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
      break;
    case kConnectionModeApplication:
      layout.modeFieldLabel = TextId::kApplication;
      layout.pinLabel = TextId::kParameter;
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
      break;
    default:  // BluetoothHFP: shown, not chosen here
      layout.modeFieldLabel = TextId::kPhoneNumber;
      break;
  }
  return layout;
}

std::optional<SettingsProblem> PhoneSettingsState::Validate() const {
  if (NeedsPin(m_mode) && Get(SettingsField::kPin).empty()) {
    return SettingsProblem{TextId::kPinNotSet, SettingsField::kPin};
  }
  if (m_mode == kConnectionModeCloud && Get(SettingsField::kName).empty()) {
    return SettingsProblem{TextId::kPhoneNameNotSet, SettingsField::kName};
  }
  if (m_mode == kConnectionModeCloud && Get(SettingsField::kModeField).empty()) {
    return SettingsProblem{TextId::kCloudIdNotSet, SettingsField::kModeField};
  }
  if (m_mode == kConnectionModeBluetooth && !m_comPort) {
    return SettingsProblem{TextId::kSelectComPort, SettingsField::kComPort};
  }
  return std::nullopt;
}

void PhoneSettingsState::ApplyTo(LineConfiguration* config) const {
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
  PushConnectionSettings push = config->getPushSettings();
  switch (m_mode) {
    case kConnectionModeCloud:
      push.UserID = Get(SettingsField::kModeField);
      break;
    case kConnectionModeWiFi: {
      WifiConnectionSettings wifi = config->getWifiSettings();
      if (wifi.Hostname != Get(SettingsField::kModeField)) SetWifiAddress(&wifi, Get(SettingsField::kModeField));
      config->setWifiSettings(wifi);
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
