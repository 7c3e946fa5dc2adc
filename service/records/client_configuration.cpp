/*
 * Manages the per-machine client configuration file. The constructor registers the two server
 * members and runs InitConfiguration. InitConfiguration creates the folder chain and, when no
 * regular file exists, writes the defaults. LoadConfiguration and SaveConfiguration both get the
 * location from ConfigFilePath. They read through ReadFileContent and write through
 * ReplaceFileContent. Every failure ends in a trace, never an exception or return code.
 */
#include "service/records/client_configuration.h"

#include <system_error>

#include "common/trace_log.h"
#include "common/utils.h"
#include "platform/system_root.h"
#include "service/records/file_replace.h"

namespace {

constexpr const char* kConfigSubfolder = "Quorvanta";
constexpr const char* kConfigFileName = "ClientConfiguration.xml";

}  // namespace

CClientConfiguration::CClientConfiguration() {
  setClassName("CClientConfiguration");
  addMember("ServerAddress", &ServerAddress);
  addMember("ServerPort", &ServerPort);
  InitConfiguration();
}

// An empty application data path stays empty rather than becoming a relative path, so
// SaveConfiguration refuses to write into the current directory.
std::filesystem::path CClientConfiguration::ConfigFilePath() {
  std::filesystem::path path = platform::CommonAppDataPath();
  if (!path.empty()) {
    path = path / "Zentavrix" / kConfigSubfolder / kConfigFileName;
  }
  return path;
}

void CClientConfiguration::InitConfiguration() {
  TraceStream(DEBUG) << "CClientConfiguration::InitConfiguration()" << std::endl;
  // When the folder chain cannot be created the file is not checked or written.
  if (CUtils::InitConfigFilePath(kConfigSubfolder)) {
    std::filesystem::path file = ConfigFilePath();
    std::error_code error;
    // The error_code overloads do not throw; a failed status query reads as "not a regular file"
    // and leads to a save attempt.
    if (!std::filesystem::is_regular_file(file, error)) {
      if (std::filesystem::is_directory(file, error)) {
        // The file is written by renaming over the name; only an empty
        // directory can be taken out of the way.
        std::filesystem::remove(file, error);
      }
      // A non-empty directory still in the way makes the rename in ReplaceFileContent fail, which
      // is traced here.
      SaveConfiguration();
    }
  }
  TraceStream(DEBUG) << "CClientConfiguration::InitConfiguration(): done" << std::endl;
}

void CClientConfiguration::LoadConfiguration() {
  std::string text;
  if (!ReadFileContent(ConfigFilePath(), text)) {
    TraceStream(ERROR) << "CClientConfiguration::LoadConfiguration(): Error opening config file" << std::endl;
    return;
  }
  if (text.empty()) {
    TraceStream(WARNING) << "CClientConfiguration::LoadConfiguration(): Empty configfile!" << std::endl;
    return;
  }
  // The root's class name is compared first, so a file written by another record type is not read
  // into this one.
  if (getXMLClassName(text) != getClassName() || !fromXML(text)) {
    TraceStream(ERROR) << "CClientConfiguration::LoadConfiguration(): Config file is not valid, keeping the current values"
                       << std::endl;
    return;
  }
  TraceStream(INFO) << "CClientConfiguration::LoadConfiguration(): Load-config successful" << std::endl;
}

void CClientConfiguration::SaveConfiguration() {
  std::filesystem::path file = ConfigFilePath();
  if (file.empty() || !ReplaceFileContent(file, toXML())) {
    TraceStream(ERROR) << "CClientConfiguration::SaveConfiguration(): Error opening config file" << std::endl;
    return;
  }
  TraceStream(INFO) << "CClientConfiguration::SaveConfiguration(): Save-config successful" << std::endl;
}
