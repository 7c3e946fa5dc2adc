#include "provider/line_configuration.h"

#include <utility>

#include "common/config_store.h"
#include "common/trace_log.h"
#include "provider/stored_pin.h"

namespace {

constexpr const char* kCompanyKey = "Software\\Zentavrix";
constexpr const char* kProductName = "Quorvanta";

std::string LineKeyName(uint32_t internalLineID) {
  return "Provider_" + std::to_string(internalLineID);
}

}  // namespace

std::string ProviderKeyPath() {
  return std::string(kCompanyKey) + "\\" + kProductName;
}

LineConfiguration::LineConfiguration(uint32_t internalLineID)
    : m_internalLineID(internalLineID),
      m_lineKeyPath(ProviderKeyPath() + "\\" + LineKeyName(internalLineID)) {
  TraceStream(DEBUG) << "LineConfiguration::LineConfiguration(): InternalLineID=" << internalLineID
                     << std::endl;
}

std::string LineConfiguration::getLineKeyPath() const {
  return m_lineKeyPath;
}

void LineConfiguration::InitRegistry() {
  FunctionTrace trace("LineConfiguration::InitRegistry()");
  if (!createRegistryKey(ProviderKeyPath(), LineKeyName(m_internalLineID))) {
    TraceStream(ERROR) << "Provider key missing: " << ProviderKeyPath() << std::endl;
  }
}

void LineConfiguration::LoadFromRegistry() {
  FunctionTrace trace("LineConfiguration::LoadFromRegistry()");
  InitRegistry();
  const std::string& key = m_lineKeyPath;
  Values v;
  v.LineName = readConfigString(key, "LineName", v.LineName);
  v.OutCallerID = readConfigString(key, "OutCallerID", "");
  v.OutCallerIDName = readConfigString(key, "OutCallerIDName", "");
  v.InCalledID = readConfigString(key, "InCalledID", "");
  v.InCalledIDName = readConfigString(key, "InCalledIDName", "");
  v.PermanentLineID = readConfigDWORD(key, "PermanentLineID", 0);
  v.RemoveOutPrefix = readConfigString(key, "RemoveOutPrefix", "");
  v.AddInPrefix = readConfigString(key, "AddInPrefix", "");
  v.CloudFallBack = readConfigDWORD(key, "CloudFallBack", 1) != 0;
  const std::string modeName = readConfigString(key, "ConnectionMode", "WiFi");
  const std::optional<int> mode = ConnectionModeFromName(modeName);
  if (!mode) TraceStream(WARNING) << "Unknown ConnectionMode: " << modeName << std::endl;
  v.Push.UserID = readConfigString(key, "UserID", "");
  v.UserPIN = DecryptStoredPIN(readConfigString(key, "UserPIN", ""));
  v.Push.QueryPath = readConfigString(key, "QueryPath", kDefaultQueryPath);
  v.Push.PushTTL = readConfigDWORD(key, "PushTTL", 20);
  v.Wifi.TcpConnectionMode = readConfigString(key, "TcpConnectionMode", "HOSTNAME") == "HOSTNAME"
                                 ? kTcpConnectionHostname
                                 : kTcpConnectionIpAddress;
  v.Wifi.Hostname = readConfigString(key, "Hostname", "");
  v.Wifi.IPAddress = readConfigString(key, "IPAddress", "");
  v.Wifi.Port = readConfigDWORD(key, "Port", 6000);
  v.Wifi.MACAddress = readConfigString(key, "MACAddress", "");
  v.Wifi.DeviceInfo = readConfigString(key, "DeviceInfo", "");
  v.App.AppPath = readConfigString(key, "AppPath", "");
  v.App.AppParams = readConfigString(key, "AppParams", "");
  v.App.AppRunAsUser = readConfigDWORD(key, "AppRunAsUser", 0) != 0;
  v.Bluetooth.BTPhoneAddress = readConfigString(key, "BTPhoneAddress", "");
  v.Bluetooth.BTStackAddress = readConfigString(key, "BTStackAddress", "");
  v.Bluetooth.BTSerialPort = readConfigDWORD(key, "BTSerialPort", 1);

  std::lock_guard lock(m_mutex);
  v.ConnectionMode = mode.value_or(m_values.ConnectionMode);
  m_values = std::move(v);
}

void LineConfiguration::SaveToRegistry() {
  FunctionTrace trace("LineConfiguration::SaveToRegistry()");
  Values v;
  {
    std::lock_guard lock(m_mutex);
    v = m_values;
  }
  const std::string storedPin = EncryptStoredPIN(v.UserPIN);
  InitRegistry();
  if (v.PermanentLineID == 0) {
    v.PermanentLineID = getNextPermanentLineID();
    setPermanentLineID(v.PermanentLineID);
  }
  const std::string& key = m_lineKeyPath;
  writeConfigString(key, "LineName", v.LineName);
  writeConfigString(key, "OutCallerID", v.OutCallerID);
  writeConfigString(key, "OutCallerIDName", v.OutCallerIDName);
  writeConfigString(key, "InCalledID", v.InCalledID);
  writeConfigString(key, "InCalledIDName", v.InCalledIDName);
  writeConfigDWORD(key, "PermanentLineID", v.PermanentLineID);
  writeConfigString(key, "RemoveOutPrefix", v.RemoveOutPrefix);
  writeConfigString(key, "AddInPrefix", v.AddInPrefix);
  writeConfigDWORD(key, "CloudFallBack", v.CloudFallBack ? 1 : 0);
  writeConfigString(key, "ConnectionMode", std::string(ConnectionModeName(v.ConnectionMode)));
  writeConfigString(key, "UserID", v.Push.UserID);
  writeConfigString(key, "UserPIN", storedPin);
  writeConfigString(key, "QueryPath", v.Push.QueryPath);
  writeConfigDWORD(key, "PushTTL", v.Push.PushTTL);
  writeConfigString(key, "TcpConnectionMode",
                    v.Wifi.TcpConnectionMode == kTcpConnectionHostname ? "HOSTNAME" : "IPADDRESS");
  writeConfigString(key, "Hostname", v.Wifi.Hostname);
  writeConfigString(key, "IPAddress", v.Wifi.IPAddress);
  writeConfigDWORD(key, "Port", v.Wifi.Port);
  writeConfigString(key, "MACAddress", v.Wifi.MACAddress);
  writeConfigString(key, "DeviceInfo", v.Wifi.DeviceInfo);
  writeConfigString(key, "AppPath", v.App.AppPath);
  writeConfigString(key, "AppParams", v.App.AppParams);
  writeConfigDWORD(key, "AppRunAsUser", v.App.AppRunAsUser ? 1 : 0);
  writeConfigString(key, "BTPhoneAddress", v.Bluetooth.BTPhoneAddress);
  writeConfigString(key, "BTStackAddress", v.Bluetooth.BTStackAddress);
  writeConfigDWORD(key, "BTSerialPort", v.Bluetooth.BTSerialPort);
}

#define ZX_LINE_CONFIGURATION_ACCESSORS(Type, Name, Field) \
  Type LineConfiguration::get##Name() const {              \
    std::lock_guard lock(m_mutex);                         \
    return m_values.Field;                                 \
  }                                                        \
  void LineConfiguration::set##Name(Type value) {          \
    std::lock_guard lock(m_mutex);                         \
    m_values.Field = std::move(value);                     \
  }

ZX_LINE_CONFIGURATION_ACCESSORS(std::string, LineName, LineName)
ZX_LINE_CONFIGURATION_ACCESSORS(std::string, OutCallerID, OutCallerID)
ZX_LINE_CONFIGURATION_ACCESSORS(std::string, OutCallerIDName, OutCallerIDName)
ZX_LINE_CONFIGURATION_ACCESSORS(std::string, InCalledID, InCalledID)
ZX_LINE_CONFIGURATION_ACCESSORS(std::string, InCalledIDName, InCalledIDName)
ZX_LINE_CONFIGURATION_ACCESSORS(uint32_t, PermanentLineID, PermanentLineID)
ZX_LINE_CONFIGURATION_ACCESSORS(std::string, RemoveOutPrefix, RemoveOutPrefix)
ZX_LINE_CONFIGURATION_ACCESSORS(std::string, AddInPrefix, AddInPrefix)
ZX_LINE_CONFIGURATION_ACCESSORS(bool, CloudFallBack, CloudFallBack)
ZX_LINE_CONFIGURATION_ACCESSORS(int, ConnectionMode, ConnectionMode)
ZX_LINE_CONFIGURATION_ACCESSORS(std::string, UserPIN, UserPIN)
ZX_LINE_CONFIGURATION_ACCESSORS(PushConnectionSettings, PushSettings, Push)
ZX_LINE_CONFIGURATION_ACCESSORS(WifiConnectionSettings, WifiSettings, Wifi)
ZX_LINE_CONFIGURATION_ACCESSORS(AppConnectionSettings, AppSettings, App)
ZX_LINE_CONFIGURATION_ACCESSORS(BluetoothConnectionSettings, BluetoothSettings, Bluetooth)

#undef ZX_LINE_CONFIGURATION_ACCESSORS

uint32_t getNextPermanentLineID() {
  FunctionTrace trace("getNextPermanentLineID()");
  const std::string key = ProviderKeyPath();
  const uint32_t counter = readConfigDWORD(key, "NextPermLineID", 0);
  writeConfigDWORD(key, "NextPermLineID", counter + 1);
  const uint32_t provider = readConfigDWORD(key, "PermProviderID", 0);
  const uint32_t id = (provider << 16) + counter;
  TraceStream(INFO) << "Using permanent ID: " << std::hex << id << std::dec << " (" << id << ")" << std::endl;
  return id;
}

int initConfigStore(uint32_t permanentProviderID) {
  FunctionTrace trace("initConfigStore()");
  if (!createRegistryKey(kCompanyKey, kProductName)) {
    TraceStream(ERROR) << "initConfigStore(): cannot open " << kCompanyKey << std::endl;
    return 0;
  }
  writeConfigDWORD(ProviderKeyPath(), "PermProviderID", permanentProviderID);
  writeDefaultConfiguration();
  return 1;
}

void writeDefaultConfiguration() {
  FunctionTrace trace("writeDefaultConfiguration()");
  writeConfigDWORD(ProviderKeyPath(), "NumLines", 0);
  writeConfigDWORD(ProviderKeyPath(), "TraceToFile", 0);
}
