#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "service/records/server_configuration.h"

// The service's one configuration and its file, ServerConfiguration.xml in
// <common application data>/Zentavrix/Quorvanta. The telephony event
// thread, the network workers and the console thread all use it, so every
// operation takes the store's lock; code that works on the line records
// directly holds lock() for as long as it uses them.
class CServerConfigurationStore {
 public:
  // Runs InitConfiguration(): a first start writes the default file.
  CServerConfigurationStore();
  CServerConfigurationStore(const CServerConfigurationStore&) = delete;
  CServerConfigurationStore& operator=(const CServerConfigurationStore&) = delete;

  // Creates the folder chain and writes the defaults when there is no file
  // (or the name is a directory). An existing file is not read. False when
  // the folder cannot be created or the defaults cannot be written.
  bool InitConfiguration();

  // Full path of the configuration file; traced as "Path: ".
  std::filesystem::path getConfigFileName() const;

  // Reads the file: the line records become exactly those of the file,
  // members missing or empty in it keep their values. A missing, empty or
  // malformed file, or one beyond the configuration's bounds (longer than
  // one message, see CServerConfiguration), keeps the current values and
  // gives false.
  bool LoadConfiguration();

  // Writes the configuration's XML text to the file, replacing it as a
  // whole (a failed write leaves the previous file). False on failure; the
  // configuration in memory is unchanged either way.
  bool SaveConfiguration();

  // A configuration received from the console (its XML text): the line list
  // is replaced by the received one, members are read as in a load, and the
  // file is saved. A text that is not a CServerConfiguration, is longer than
  // one message, or brings more than CServerConfiguration::kMaxLines lines or
  // CTranslationRuleSet::kMaxRules rules for a line, changes nothing and
  // gives false (it is traced); so does one that cannot be saved, after
  // the previous values are put back.
  bool ReplaceConfiguration(const std::string& text);

  // The configuration as XML, as it is sent to clients.
  std::string toXML();

  // Lock-guarded accessors of single values.
  bool getStandbyDetection();
  void setStandbyDetection(bool on);
  std::string getDefaultAddressName();
  void setDefaultAddressName(const std::string& name);
  int getTapiLayerStartDelay();
  std::string getSocketBindingAddress();
  std::string getSocketBindingPort();
  void InitAddressList();

  // Exclusive access to the configuration itself (line records included):
  // hold the returned lock while using configuration(). The lock is
  // recursive, so the store's own operations may be called meanwhile.
  std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(m_mutex); }
  CServerConfiguration& configuration() { return m_configuration; }

 private:
  // Reads `text` into the configuration (lines replaced) unless it is
  // beyond the bounds: not well-formed, too many lines or rules, or longer
  // than one message as read or as toXML would write it. False (nothing
  // changed) when beyond; the caller holds the lock.
  bool ReadWithinBounds(const std::string& text);

  std::recursive_mutex m_mutex;
  CServerConfiguration m_configuration;
};
