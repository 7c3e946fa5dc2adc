/*
 * Runs the telephony host restart command and reports failures as text, and reads the provider
 * list to see whether any provider follows this one.
 */
#include "provider_ui/host_restart.h"

#include <strings.h>

#include <vector>

#include "common/trace_log.h"
#include "platform/process.h"
#include "telephony/provider_list.h"

namespace {

// The file name under which this provider is listed.
constexpr const char* kOurProvider = "quorvanta.tsp";

}  // namespace

std::string RestartTelephonyHost(std::string_view command) {
  int exitCode = 0;
  const uint32_t error = platform::RunProcess(command, &exitCode);
  std::string problem;
  if (error != 0) {
    problem = "\"" + std::string(command) + "\" cannot be started (error " + std::to_string(error) + ")";
  } else if (exitCode != 0) {
    problem = "\"" + std::string(command) + "\" ended with status " + std::to_string(exitCode);
  }
  if (!problem.empty()) TraceStream(ERROR) << "RestartTelephonyHost(): " << problem << std::endl;
  return problem;
}

bool AddedLinesWaitForHostRestart() {
  std::vector<telephony::ProviderEntry> entries;
  if (!telephony::ReadProviderList(&entries)) return false;
  bool ours = false;
  for (const telephony::ProviderEntry& entry : entries) {
    // The flag is tested on the next entry, so true means some entry comes after ours, and ours
    // being last ends the loop with false; names match without regard to case.
    if (ours) return true;
    ours = strcasecmp(entry.fileName.c_str(), kOurProvider) == 0;
  }
  return false;
}
