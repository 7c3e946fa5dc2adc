/*
 * Carries out the command line. RunInstaller parses the switches and answers an unusable line with
 * the usage on the warnings stream; otherwise it routes to Install or Uninstall, and both first
 * look the provider up in the machine's provider list. Messages bundles the two streams with the
 * silent flag, so each outcome is written by its kind. The exit codes returned are the
 * install_messages.h constants.
 */
#include "installer/provider_installer.h"

#include <string>

#include "installer/install_messages.h"
#include "installer/installer_switches.h"
#include "installer/provider_lookup.h"
#include "telephony/tapi_application.h"

namespace installer {
namespace {

class Messages {
 public:
  Messages(std::ostream& information, std::ostream& warnings, bool silent)
      : m_information(information), m_warnings(warnings), m_silent(silent) {}

  bool silent() const { return m_silent; }

  // Information is dropped when silent; warnings are always shown.
  void Show(MessageKind kind, std::string_view text) {
    if (kind == MessageKind::Warning) {
      m_warnings << text << std::endl;
    } else if (!m_silent) {
      m_information << text << std::endl;
    }
  }

 private:
  std::ostream& m_information;
  std::ostream& m_warnings;
  bool m_silent;
};

// Returns kExitDone whether the provider was absent, was removed, or failed to be removed; only
// the message shown differs.
int Uninstall(const std::string& providerFile, Messages& messages) {
  DWORD permanentId = 0;
  if (!FindInstalledProvider(providerFile, &permanentId)) {
    // The one warning that "/silent" suppresses.
    if (!messages.silent()) {
      messages.Show(MessageKind::Warning, kNotInstalled);
    }
    return kExitDone;
  }
  // Any nonzero result counts as a failure. The permanent identifier found by the lookup selects
  // the entry to remove.
  if (lineRemoveProvider(permanentId, nullptr) != 0) {
    messages.Show(MessageKind::Warning, kUninstallFailed);
  } else {
    messages.Show(MessageKind::Information, kUninstalled);
  }
  return kExitDone;
}

int Install(const std::string& providerFile, Messages& messages) {
  DWORD permanentId = 0;
  // An already listed provider is not added again, and this path exits with kExitDone.
  if (FindInstalledProvider(providerFile, &permanentId)) {
    messages.Show(MessageKind::Information, kAlreadyInstalled);
    return kExitDone;
  }
  // The text, the message kind and the exit code all come from AddProviderOutcome, which
  // classifies the raw lineAddProvider result.
  const AddOutcome outcome = AddProviderOutcome(lineAddProvider(providerFile.c_str(), nullptr, &permanentId));
  messages.Show(outcome.kind, outcome.text);
  return outcome.exitCode;
}

}  // namespace

int RunInstaller(std::string_view commandLine, std::ostream& information, std::ostream& warnings) {
  const Switches switches = ParseSwitches(commandLine);
  if (switches.showUsage) {
    // A line the installer cannot act on is the caller's error.
    warnings << kUsageText << std::flush;
    return kExitFailed;
  }
  Messages messages(information, warnings, switches.silent);
  switch (switches.action) {
    case Action::Uninstall:
      return Uninstall(switches.providerFile, messages);
    case Action::Install:
      return Install(switches.providerFile, messages);
    case Action::None:
      break;
  }
  return kExitNothing;
}

}  // namespace installer
