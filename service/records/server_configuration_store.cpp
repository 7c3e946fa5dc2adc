/*
 * Keeps the service's configuration behind a recursive mutex and stores it as one XML file under
 * the common application data folder. Construction runs InitConfiguration, which writes the
 * defaults only when no file exists. Loading and replacing both pass through ReadWithinBounds,
 * which reads the text into the live configuration. If toXML would then write more than one
 * message, it puts back a copy of the previous values. Replacing also saves the file and, if the
 * save fails, restores the previous values. Each public operation takes the lock, and because the
 * lock is recursive, InitConfiguration and ReplaceConfiguration can call SaveConfiguration while
 * holding it.
 */
#include "service/records/server_configuration_store.h"

#include "common/trace_log.h"
#include "common/utils.h"
#include "platform/system_root.h"
#include "service/records/file_replace.h"

namespace {

constexpr const char* kConfigSubfolder = "Quorvanta";
constexpr const char* kConfigFileName = "ServerConfiguration.xml";

// ReadWithinBounds gives the same false for every reason, so the message lists all the reasons.
void traceRefused(const char* what) {
  TraceStream(ERROR) << what << " refused, keeping the current values: not well-formed, longer than "
                     << kMaxMessageBytes << " bytes, or more than " << CServerConfiguration::kMaxLines
                     << " lines or " << CTranslationRuleSet::kMaxRules << " rules per line" << std::endl;
}

}  // namespace

CServerConfigurationStore::CServerConfigurationStore() {
  InitConfiguration();
}

// An empty platform path is returned unchanged, and SaveConfiguration then refuses to write.
std::filesystem::path CServerConfigurationStore::getConfigFileName() const {
  std::filesystem::path path = platform::CommonAppDataPath();
  if (!path.empty()) {
    path = path / "Zentavrix" / kConfigSubfolder / kConfigFileName;
  }
  TraceStream(DEBUG) << "Path: " << path.string() << std::endl;
  return path;
}

bool CServerConfigurationStore::InitConfiguration() {
  FunctionTrace trace("CServerConfiguration::InitConfiguration()");
  std::lock_guard guard(m_mutex);
  if (!CUtils::InitConfigFilePath(kConfigSubfolder)) {
    return false;
  }
  std::filesystem::path file = getConfigFileName();
  std::error_code error;
  // An existing file is left unread here, because reading it is LoadConfiguration's job.
  if (std::filesystem::is_regular_file(file, error)) {
    return true;
  }
  // The directory is removed so that the save below can put a file under this name.
  if (std::filesystem::is_directory(file, error)) {
    // rename() cannot replace a directory; an empty one is in the way only.
    std::filesystem::remove(file, error);
  }
  return SaveConfiguration();
}

bool CServerConfigurationStore::LoadConfiguration() {
  FunctionTrace trace("CServerConfiguration::LoadConfiguration()");
  std::lock_guard guard(m_mutex);
  std::string text;
  if (!ReadFileContent(getConfigFileName(), text)) {
    TraceStream(ERROR) << "Error opening config file" << std::endl;
    return false;
  }
  if (text.empty()) {
    TraceStream(WARNING) << "Empty configfile!" << std::endl;
    return false;
  }
  // The class name is compared before parsing, so any other XML document is refused without
  // touching the configuration.
  if (xmls::Serializable::getXMLClassName(text) != m_configuration.getClassName()) {
    TraceStream(ERROR) << "Config file is not a valid configuration, keeping the current values" << std::endl;
    return false;
  }
  if (!ReadWithinBounds(text)) {
    traceRefused("Config file");
    return false;
  }
  TraceStream(INFO) << "Load-config successful" << std::endl;
  return true;
}

bool CServerConfigurationStore::SaveConfiguration() {
  FunctionTrace trace("CServerConfiguration::SaveConfiguration()");
  std::lock_guard guard(m_mutex);
  std::filesystem::path file = getConfigFileName();
  if (file.empty() || !ReplaceFileContent(file, m_configuration.toXML())) {
    TraceStream(ERROR) << "Error opening config file" << std::endl;
    return false;
  }
  TraceStream(INFO) << "Save-config successful" << std::endl;
  return true;
}

bool CServerConfigurationStore::ReplaceConfiguration(const std::string& text) {
  FunctionTrace trace("CServerConfiguration::ReplaceConfiguration()");
  std::lock_guard guard(m_mutex);
  if (xmls::Serializable::getXMLClassName(text) != m_configuration.getClassName()) {
    TraceStream(ERROR) << "Received text is not a configuration, ignored" << std::endl;
    return false;
  }
  // This copy is taken before the read so that a failed save can restore it.
  CServerConfiguration previous;
  previous.copyFrom(m_configuration);
  if (!ReadWithinBounds(text)) {
    traceRefused("Received configuration");
    return false;
  }
  // On a failed save, the received lines are cleared and the previous values are copied back, so
  // memory matches the file still on disk.
  if (!SaveConfiguration()) {
    // The service must not run on a configuration its file does not hold.
    m_configuration.TAPIAddresses.clear();
    m_configuration.copyFrom(previous);
    TraceStream(ERROR) << "Received configuration not saved, keeping the current values" << std::endl;
    return false;
  }
  return true;
}

// The raw size is checked first, so an oversized text is never parsed. Replace mode makes the line
// list exactly the lines of the text. A short text can still grow when written back, because
// elements left empty in it are written whole. For that reason the size of toXML's output is
// checked too. When that output is too long, the previous values are put back.
bool CServerConfigurationStore::ReadWithinBounds(const std::string& text) {
  // A short text may still be written long (elements left empty in it are
  // written whole), so the bound is checked on what toXML writes.
  if (!CServerConfiguration::FitsOneMessage(text.size())) return false;
  CServerConfiguration previous;
  previous.copyFrom(m_configuration);
  if (!m_configuration.fromXML(text, xmls::Serializable::CollectionReading::Replace)) return false;
  if (CServerConfiguration::FitsOneMessage(m_configuration.toXML().size())) return true;
  m_configuration.TAPIAddresses.clear();
  m_configuration.copyFrom(previous);
  return false;
}

// Taking the lock here means a concurrent replace is never seen half done.
std::string CServerConfigurationStore::toXML() {
  std::lock_guard guard(m_mutex);
  return m_configuration.toXML();
}

// Each accessor locks for a single read or write only. A caller that needs several values to agree
// holds lock() instead.
bool CServerConfigurationStore::getStandbyDetection() {
  std::lock_guard guard(m_mutex);
  return m_configuration.StandbyDetection.get();
}

void CServerConfigurationStore::setStandbyDetection(bool on) {
  std::lock_guard guard(m_mutex);
  m_configuration.StandbyDetection.set(on);
}

std::string CServerConfigurationStore::getDefaultAddressName() {
  std::lock_guard guard(m_mutex);
  return m_configuration.DefaultAddressName.get();
}

void CServerConfigurationStore::setDefaultAddressName(const std::string& name) {
  std::lock_guard guard(m_mutex);
  m_configuration.DefaultAddressName.set(name);
}

int CServerConfigurationStore::getTapiLayerStartDelay() {
  std::lock_guard guard(m_mutex);
  return m_configuration.TapiLayerStartDelay.get();
}

std::string CServerConfigurationStore::getSocketBindingAddress() {
  std::lock_guard guard(m_mutex);
  return m_configuration.SocketBindingAddress.get();
}

std::string CServerConfigurationStore::getSocketBindingPort() {
  std::lock_guard guard(m_mutex);
  return m_configuration.SocketBindingPort.get();
}

void CServerConfigurationStore::InitAddressList() {
  std::lock_guard guard(m_mutex);
  m_configuration.InitAddressList();
}
