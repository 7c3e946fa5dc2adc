/*
 * Writes the language choice under the agent's key and launches the configuration console named in
 * that key as a separate process. A missing path or a failed start is reported to the user.
 */
#include "agent/config_launcher.h"

#include "agent/agent_registry.h"
#include "agent/user_message.h"
#include "common/config_store.h"
#include "common/trace_log.h"
#include "platform/process.h"

namespace agent {

void ApplyLanguageSwitches(const std::string& commandLine) {
  createRegistryKey(kZentavrixKey, kKestavonKeyName);
  if (commandLine.find("/language=de") != std::string::npos) {
    TraceStream(INFO) << "Language: de" << std::endl;
    writeConfigDWORD(kKestavonKey, "Language", 1);
  }
  // This check runs after the German one, so a command line holding both switches ends with
  // English (0).
  if (commandLine.find("/language=en") != std::string::npos) {
    TraceStream(INFO) << "Language: en" << std::endl;
    writeConfigDWORD(kKestavonKey, "Language", 0);
  }
}

void RunConfigAsRunDllDialog() {
  FunctionTrace trace("RunConfigAsRunDllDialog()");
  const std::string path = readConfigString(kKestavonKey, "TolmerinFilePath", "");
  TraceStream(INFO) << "ExecutableFileName=" << path << std::endl;
  if (path.empty()) {
    ShowUserMessage("Information", "Keine Provider Konfiguration verfügbar!");
    return;
  }
  // Quoted so that a path with spaces stays one program name on the command line.
  const std::string quoted = "\"" + path + "\"";
  if (platform::StartDetachedProcess(quoted) == 0) {
    TraceStream(INFO) << "CreateProcesss successful" << std::endl;
    return;
  }
  TraceStream(ERROR) << "CreateProcesss failed!" << std::endl;
  ShowUserMessage("Warnung", "Fehler beim Aufruf der Einstellungsdialoge!\r\n" + quoted + " konnte nicht gestartet werden.");
}

}  // namespace agent
