/*
 * Keeps one line's settings in memory and moves them to and from the registry: LoadFromRegistry
 * reads each value with its default into a fresh Values and swaps it in under the lock, and the
 * two save paths copy the values out under the lock and hand them to WriteValues with writers that
 * either ignore failures or stop at the first. A store change stamp remembered at load, reset to
 * kNotLoaded by every setter, MoveToLine and CopySettingsFrom, lets a load skip the reads when
 * nothing changed. Permanent line identifiers combine a counter under the provider key with the
 * provider's identifier.
 */
#include "provider/line_configuration.h"

#include <utility>

#include "common/config_store.h"
#include "common/trace_log.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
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

std::string LineKeyPath(uint32_t internalLineID) {
  return ProviderKeyPath() + "\\" + LineKeyName(internalLineID);
}

// Values keep their struct defaults and m_loadedStamp is kNotLoaded, so the first load always
// reads the store.
LineConfiguration::LineConfiguration(uint32_t internalLineID)
    : m_internalLineID(internalLineID),
      m_lineKeyPath(LineKeyPath(internalLineID)) {
  TraceStream(DEBUG) << "LineConfiguration::LineConfiguration(): InternalLineID=" << internalLineID
                     << std::endl;
}

std::string LineConfiguration::getLineKeyPath() const {
  std::lock_guard lock(m_mutex);
  return m_lineKeyPath;
}

uint32_t LineConfiguration::getInternalLineID() const {
  std::lock_guard lock(m_mutex);
  return m_internalLineID;
}

// Resetting the stamp makes the next load read from the new key even when the store itself has not
// changed.
void LineConfiguration::MoveToLine(uint32_t internalLineID) {
  std::lock_guard lock(m_mutex);
  m_internalLineID = internalLineID;
  m_lineKeyPath = LineKeyPath(internalLineID);
  m_loadedStamp = kNotLoaded;
}

void LineConfiguration::InitRegistry() {
  FunctionTrace trace("LineConfiguration::InitRegistry()");
  if (!createRegistryKey(ProviderKeyPath(), LineKeyName(getInternalLineID()))) {
    TraceStream(ERROR) << "Provider key missing: " << ProviderKeyPath() << std::endl;
  }
}

void LineConfiguration::LoadFromRegistry() {
  FunctionTrace trace("LineConfiguration::LoadFromRegistry()");
  // Taken before the read: a change during it makes the next load read again.
  const uint64_t stamp = platform::RegistryStore::ChangeStamp();
  {
    std::lock_guard lock(m_mutex);
    // Equal stamps mean no store change and no setter since the last load; kNotLoaded never equals
    // a store's stamp, so a new or modified object always reads.
    if (m_loadedStamp == stamp) return;
  }
  // A failure here is only traced; the reads below still go.
  InitRegistry();
  // Read once under the lock; every read below uses this path even if MoveToLine runs meanwhile.
  const std::string key = getLineKeyPath();
  // One store for the whole record: it is read on every line state the
  // phone reports, on the road of each call.
  platform::RegistryStore store;
  // Both helpers read through the one store from the same line key, returning the fallback where
  // the value is absent.
  const auto text = [&](const char* name, const std::string& fallback) {
    return readConfigStringIn(store, key, name, fallback);
  };
  const auto number = [&](const char* name, uint32_t fallback) {
    return readConfigDWORDIn(store, key, name, fallback);
  };
  // Filled outside the lock so the reads never hold it; other threads keep seeing the old values
  // until the swap below.
  Values v;
  // The fallback is Values' own default line name.
  v.LineName = text("LineName", v.LineName);
  v.OutCallerID = text("OutCallerID", "");
  v.OutCallerIDName = text("OutCallerIDName", "");
  v.InCalledID = text("InCalledID", "");
  v.InCalledIDName = text("InCalledIDName", "");
  v.PermanentLineID = number("PermanentLineID", 0);
  v.RemoveOutPrefix = text("RemoveOutPrefix", "");
  v.AddInPrefix = text("AddInPrefix", "");
  // Absent means on; any nonzero DWORD counts as on.
  v.CloudFallBack = number("CloudFallBack", 1) != 0;
  // Absent means WiFi; an unrecognised text is traced and resolved below to the mode already held.
  const std::string modeName = text("ConnectionMode", "WiFi");
  const std::optional<int> mode = ConnectionModeFromName(modeName);
  if (!mode) TraceStream(WARNING) << "Unknown ConnectionMode: " << modeName << std::endl;
  v.Push.UserID = text("UserID", "");
  // The store holds the protected form; m_values keeps the plain PIN, which the saves protect
  // again.
  v.UserPIN = DecryptStoredPIN(text("UserPIN", ""));
  v.Push.QueryPath = text("QueryPath", kDefaultQueryPath);
  v.Push.PushTTL = number("PushTTL", 20);
  // Only the exact text HOSTNAME selects hostname resolution; any other text, "hostname" included,
  // selects the IP address.
  v.Wifi.TcpConnectionMode =
      text("TcpConnectionMode", "HOSTNAME") == "HOSTNAME" ? kTcpConnectionHostname : kTcpConnectionIpAddress;
  v.Wifi.Hostname = text("Hostname", "");
  v.Wifi.IPAddress = text("IPAddress", "");
  // A line without "Port" gets 6000 here, while a Values made elsewhere keeps the struct's 0.
  v.Wifi.Port = number("Port", 6000);
  v.Wifi.MACAddress = text("MACAddress", "");
  v.Wifi.DeviceInfo = text("DeviceInfo", "");
  v.App.AppPath = text("AppPath", "");
  v.App.AppParams = text("AppParams", "");
  v.App.AppRunAsUser = number("AppRunAsUser", 0) != 0;
  v.Bluetooth.BTPhoneAddress = text("BTPhoneAddress", "");
  v.Bluetooth.BTStackAddress = text("BTStackAddress", "");
  v.Bluetooth.BTSerialPort = number("BTSerialPort", 1);

  std::lock_guard lock(m_mutex);
  // Taken under the same lock as the swap, so the kept mode is the one held at this moment.
  v.ConnectionMode = mode.value_or(m_values.ConnectionMode);
  m_values = std::move(v);
  m_loadedStamp = stamp;
}

void LineConfiguration::SaveToRegistry() {
  FunctionTrace trace("LineConfiguration::SaveToRegistry()");
  // Copied under the lock and written without it, so readers are not held up by the writes.
  Values v;
  {
    std::lock_guard lock(m_mutex);
    v = m_values;
  }
  const std::string storedPin = EncryptStoredPIN(v.UserPIN);
  // Runs before the identifier is taken and the values written, so the line key exists for them.
  InitRegistry();
  // When taking an identifier fails it stays 0 and is written as 0, so the next save tries again.
  if (v.PermanentLineID == 0) {
    v.PermanentLineID = getNextPermanentLineID();
    setPermanentLineID(v.PermanentLineID);
  }
  const std::string key = getLineKeyPath();
  // Each write traces its own failure and the others still go.
  WriteValues(
      v, storedPin,
      [&](const char* name, const std::string& value) {
        // These writers return true whatever happens, so WriteValues never stops early on this
        // path.
        writeConfigString(key, name, value);
        return true;
      },
      [&](const char* name, uint32_t value) {
        writeConfigDWORD(key, name, value);
        return true;
      });
}

uint32_t LineConfiguration::SaveToStore(platform::RegistryStore& store) {
  FunctionTrace trace("LineConfiguration::SaveToStore()");
  Values v;
  {
    std::lock_guard lock(m_mutex);
    v = m_values;
  }
  const std::string storedPin = EncryptStoredPIN(v.UserPIN);
  // Created through the caller's store, so the key shares whatever transaction the caller holds.
  uint32_t error = store.CreateSubKey(ProviderKeyPath(), LineKeyName(getInternalLineID()));
  if (error == platform::kErrorSuccess && v.PermanentLineID == 0) {
    // The counter is read and advanced through the same store, not through a transaction of its
    // own.
    error = TakeNextPermanentLineID(store, &v.PermanentLineID);
    // setPermanentLineID also resets the loaded stamp, so the next load reads the store again.
    if (error == platform::kErrorSuccess) setPermanentLineID(v.PermanentLineID);
  }
  if (error != platform::kErrorSuccess) return error;
  const std::string key = getLineKeyPath();
  WriteValues(
      v, storedPin,
      [&](const char* name, const std::string& value) {
        // Each writer records its error and returns false on failure, which stops WriteValues; so
        // error ends as the first failure, or kErrorSuccess when every write went.
        error = store.SetString(key, name, value);
        return error == platform::kErrorSuccess;
      },
      [&](const char* name, uint32_t value) {
        error = store.SetDword(key, name, value);
        return error == platform::kErrorSuccess;
      });
  return error;
}

bool LineConfiguration::WriteValues(const Values& v, const std::string& storedPin, const TextWriter& text,
                                    const NumberWriter& number) {
  // The && chain runs left to right and stops at the first false. Names and order match
  // LoadFromRegistry's reads; a mode outside 0 to 4 is written as empty text, which a later load
  // does not recognise and so keeps the mode it holds.
  return text("LineName", v.LineName) && text("OutCallerID", v.OutCallerID) &&
         text("OutCallerIDName", v.OutCallerIDName) && text("InCalledID", v.InCalledID) &&
         text("InCalledIDName", v.InCalledIDName) && number("PermanentLineID", v.PermanentLineID) &&
         text("RemoveOutPrefix", v.RemoveOutPrefix) && text("AddInPrefix", v.AddInPrefix) &&
         number("CloudFallBack", v.CloudFallBack ? 1 : 0) &&
         text("ConnectionMode", std::string(ConnectionModeName(v.ConnectionMode))) &&
         text("UserID", v.Push.UserID) && text("UserPIN", storedPin) && text("QueryPath", v.Push.QueryPath) &&
         number("PushTTL", v.Push.PushTTL) &&
         text("TcpConnectionMode",
              v.Wifi.TcpConnectionMode == kTcpConnectionHostname ? "HOSTNAME" : "IPADDRESS") &&
         text("Hostname", v.Wifi.Hostname) && text("IPAddress", v.Wifi.IPAddress) &&
         number("Port", v.Wifi.Port) && text("MACAddress", v.Wifi.MACAddress) &&
         text("DeviceInfo", v.Wifi.DeviceInfo) && text("AppPath", v.App.AppPath) &&
         text("AppParams", v.App.AppParams) && number("AppRunAsUser", v.App.AppRunAsUser ? 1 : 0) &&
         text("BTPhoneAddress", v.Bluetooth.BTPhoneAddress) &&
         text("BTStackAddress", v.Bluetooth.BTStackAddress) &&
         number("BTSerialPort", v.Bluetooth.BTSerialPort);
}

void LineConfiguration::CopySettingsFrom(const LineConfiguration& other) {
  // Copying from itself would lock the same std::mutex twice.
  if (&other == this) return;
  Values copy;
  {
    // The two locks are never held together: other's is released before this one is taken, so two
    // lines copying from each other at once cannot deadlock.
    std::lock_guard lock(other.m_mutex);
    copy = other.m_values;
  }
  std::lock_guard lock(m_mutex);
  m_values = std::move(copy);
  // So a later load reads this line's key again rather than trusting the stamp of its own earlier
  // load.
  m_loadedStamp = kNotLoaded;
}

// Each getter returns a copy taken under the lock; each setter also marks the values as not
// loaded, so the next LoadFromRegistry rereads the store and replaces everything in memory.
#define ZX_LINE_CONFIGURATION_ACCESSORS(Type, Name, Field) \
  Type LineConfiguration::get##Name() const {              \
    std::lock_guard lock(m_mutex);                         \
    return m_values.Field;                                 \
  }                                                        \
  void LineConfiguration::set##Name(Type value) {          \
    std::lock_guard lock(m_mutex);                         \
    m_values.Field = std::move(value);                     \
    m_loadedStamp = kNotLoaded;                            \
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
  platform::RegistryStore store;
  uint32_t id = 0;
  // Read and increment in one transaction: two lines saved at once by two
  // processes never get the same identifier.
  const uint32_t error = store.WriteTransaction([&] { return TakeNextPermanentLineID(store, &id); });
  // On failure id is still 0, which the saves treat as not yet assigned.
  if (error != platform::kErrorSuccess) {
    TraceStream(ERROR) << "getNextPermanentLineID(): cannot take the next identifier: " << error << std::endl;
  }
  return id;
}

uint32_t TakeNextPermanentLineID(platform::RegistryStore& store, uint32_t* id) {
  const std::string key = ProviderKeyPath();
  platform::RegistryValue counter;
  platform::RegistryValue provider;
  // Only the provider key's two values are touched: the counter is read, then the provider
  // identifier, then the counter written back advanced.
  uint32_t error = store.GetValue(key, "NextPermLineID", &counter);
  if (error == platform::kErrorFileNotFound) error = platform::kErrorSuccess;  // counting starts at 0
  // An absent "PermProviderID" is accepted like the counter.
  if (error == platform::kErrorSuccess) error = store.GetValue(key, "PermProviderID", &provider);
  if (error == platform::kErrorFileNotFound) error = platform::kErrorSuccess;
  // The counter is written before *id is set, so any error leaves *id as the caller passed it.
  if (error == platform::kErrorSuccess) error = store.SetDword(key, "NextPermLineID", counter.dword + 1);
  // Example: provider 3 and counter 7 give (3 << 16) + 7 = 0x30007, traced as "30007 (196615)".
  if (error != platform::kErrorSuccess) return error;
  *id = (provider.dword << 16) + counter.dword;
  TraceStream(INFO) << "Using permanent ID: " << std::hex << *id << std::dec << " (" << *id << ")"
                    << std::endl;
  return platform::kErrorSuccess;
}

int initConfigStore(uint32_t permanentProviderID) {
  FunctionTrace trace("initConfigStore()");
  // Only a failure to create or open this key returns 0; the writes after it are not checked, so 1
  // means the key exists.
  if (!createRegistryKey(kCompanyKey, kProductName)) {
    TraceStream(ERROR) << "initConfigStore(): cannot open " << kCompanyKey << std::endl;
    return 0;
  }
  writeConfigDWORD(ProviderKeyPath(), "PermProviderID", permanentProviderID);
  // Sets "NumLines" and "TraceToFile" to 0 on every installation, also over a provider key that
  // already holds them.
  writeDefaultConfiguration();
  return 1;
}

void writeDefaultConfiguration() {
  FunctionTrace trace("writeDefaultConfiguration()");
  writeConfigDWORD(ProviderKeyPath(), "NumLines", 0);
  writeConfigDWORD(ProviderKeyPath(), "TraceToFile", 0);
}
