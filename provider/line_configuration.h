#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "provider/connection_mode.h"

namespace platform {
class RegistryStore;
}

// One Android line's settings, kept in the registry below the provider key
// Software\Zentavrix\Quorvanta, one subkey "Provider_<n>" per line, and the
// provider key's own values. The registry is the only state shared with the
// configuration dialogs (other processes): every user loads afresh before it
// relies on a value.

// Software\Zentavrix\Quorvanta.
std::string ProviderKeyPath();

// The key of line `internalLineID`: the provider key\Provider_<n>.
std::string LineKeyPath(uint32_t internalLineID);

// Address of the registration query service used when "QueryPath" is absent.
inline constexpr const char* kDefaultQueryPath = "http://push.zentavrix.com/gcm/query.php";

// Cloud push settings.
struct PushConnectionSettings {
  std::string UserID;
  std::string QueryPath = kDefaultQueryPath;
  uint32_t PushTTL = 20;  // time to live of a push message, seconds
};

// "TcpConnectionMode": how the WiFi transport finds the phone.
enum TcpConnectionMode : uint8_t {
  kTcpConnectionHostname = 0,   // "HOSTNAME": resolve Hostname
  kTcpConnectionIpAddress = 1,  // "IPADDRESS": use IPAddress
};

// WiFi transport settings.
struct WifiConnectionSettings {
  uint8_t TcpConnectionMode = kTcpConnectionHostname;
  std::string Hostname;
  std::string IPAddress;   // static, or the last resolved address
  uint32_t Port = 0;       // 6000 once loaded from a line without "Port"
  std::string MACAddress;  // as device discovery found it
  std::string DeviceInfo;  // as device discovery found it
};

// Application mode settings.
struct AppConnectionSettings {
  std::string AppPath;
  std::string AppParams;  // "#" stands for the number
  bool AppRunAsUser = false;
};

// Bluetooth serial and handsfree settings.
struct BluetoothConnectionSettings {
  std::string BTPhoneAddress;
  std::string BTStackAddress;
  uint32_t BTSerialPort = 1;
};

// The settings of one line. All accessors copy under an internal lock, so a
// line may reload its configuration on one thread while others read it;
// a load that overlaps a save in another process may still see a mix of old
// and new values (they are written one by one), the next load sees all new.
class LineConfiguration {
 public:
  // Defaults for the line with this internal identifier (0 for the first).
  explicit LineConfiguration(uint32_t internalLineID);
  LineConfiguration(const LineConfiguration&) = delete;
  LineConfiguration& operator=(const LineConfiguration&) = delete;

  // Creates the line key below the provider key (which must exist; a failure
  // is traced). Run at the start of every load and save.
  void InitRegistry();

  // Reads every value, with its default where it is absent. An unknown
  // "ConnectionMode" text (names compare exactly) leaves the mode unchanged.
  // Reads nothing when neither the store (by any process) nor a setter
  // changed anything since the last load: it runs on the road of each call.
  void LoadFromRegistry();

  // Writes every value; assigns a permanent line identifier first when the
  // line has none. The PIN is written only in its protected form.
  void SaveToRegistry();

  // Writes every value like SaveToRegistry, but through `store`, so the
  // caller may hold it in one transaction with other changes: creates the
  // line key (the provider key must exist), assigns a permanent line
  // identifier through the same store when the line has none, and returns
  // the first failure (a Windows error number; kErrorSuccess when all went).
  uint32_t SaveToStore(platform::RegistryStore& store);

  // Takes every setting of `other`, its permanent line identifier included;
  // only the internal line identifier (and so the key) stays this line's.
  // How a configuration moves to another line number.
  void CopySettingsFrom(const LineConfiguration& other);

  uint32_t getInternalLineID() const;
  std::string getLineKeyPath() const;
  // The line's settings are now kept under another line number (a line
  // before it was taken out of the list): loads and saves go there from
  // now on. For an open line, which stays the same line.
  void MoveToLine(uint32_t internalLineID);

  std::string getLineName() const;
  void setLineName(std::string value);
  std::string getOutCallerID() const;
  void setOutCallerID(std::string value);
  std::string getOutCallerIDName() const;
  void setOutCallerIDName(std::string value);
  std::string getInCalledID() const;
  void setInCalledID(std::string value);
  std::string getInCalledIDName() const;
  void setInCalledIDName(std::string value);
  uint32_t getPermanentLineID() const;
  void setPermanentLineID(uint32_t value);
  std::string getRemoveOutPrefix() const;
  void setRemoveOutPrefix(std::string value);
  std::string getAddInPrefix() const;
  void setAddInPrefix(std::string value);
  bool getCloudFallBack() const;
  void setCloudFallBack(bool value);
  int getConnectionMode() const;
  void setConnectionMode(int value);
  // The plain PIN.
  std::string getUserPIN() const;
  void setUserPIN(std::string value);

  PushConnectionSettings getPushSettings() const;
  void setPushSettings(PushConnectionSettings value);
  WifiConnectionSettings getWifiSettings() const;
  void setWifiSettings(WifiConnectionSettings value);
  AppConnectionSettings getAppSettings() const;
  void setAppSettings(AppConnectionSettings value);
  BluetoothConnectionSettings getBluetoothSettings() const;
  void setBluetoothSettings(BluetoothConnectionSettings value);

 private:
  // Everything a load replaces and a save writes.
  struct Values {
    std::string LineName = "Android Device";
    std::string OutCallerID;
    std::string OutCallerIDName;
    std::string InCalledID;
    std::string InCalledIDName;
    uint32_t PermanentLineID = 0;  // 0: not yet assigned
    std::string RemoveOutPrefix;
    std::string AddInPrefix;
    bool CloudFallBack = true;
    int ConnectionMode = kConnectionModeWiFi;
    std::string UserPIN;  // plain
    PushConnectionSettings Push;
    WifiConnectionSettings Wifi;
    AppConnectionSettings App;
    BluetoothConnectionSettings Bluetooth;
  };

  using TextWriter = std::function<bool(const char* name, const std::string& value)>;
  using NumberWriter = std::function<bool(const char* name, uint32_t value)>;
  // Writes every value of `v` (the PIN as `storedPin`) through the writers;
  // stops at the first that fails and returns false.
  static bool WriteValues(const Values& v, const std::string& storedPin, const TextWriter& text,
                          const NumberWriter& number);

  uint32_t m_internalLineID;   // under m_mutex
  std::string m_lineKeyPath;   // provider key\Provider_<n>; under m_mutex
  static constexpr uint64_t kNotLoaded = 0;  // never a store's change stamp
  mutable std::mutex m_mutex;  // guards m_values, m_loadedStamp and the two above
  Values m_values;
  // The store's change stamp when m_values was loaded; kNotLoaded once a
  // setter changed them, so the next load reads the store again.
  uint64_t m_loadedStamp = kNotLoaded;
};

// Next permanent line identifier: the provider's permanent identifier in the
// high 16 bits, the counter "NextPermLineID" (then incremented) in the low.
uint32_t getNextPermanentLineID();

// The same through `store` (which the caller may hold in a transaction):
// the next identifier into *id, or the store's error.
uint32_t TakeNextPermanentLineID(platform::RegistryStore& store, uint32_t* id);

// Installation: creates the provider key below Software\Zentavrix, writes
// "PermProviderID" and the defaults. 1 on success, 0 when Software\Zentavrix
// cannot be opened.
int initConfigStore(uint32_t permanentProviderID);

// "NumLines" = 0 and "TraceToFile" = 0 under the provider key.
void writeDefaultConfiguration();
