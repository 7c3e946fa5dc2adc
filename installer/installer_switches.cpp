/*
 * Reads the installer's switches by plain substring search over the whole command line;
 * ParseSwitches picks the provider file first because the usage decision depends on it.
 */
#include "installer/installer_switches.h"

namespace installer {
namespace {

bool Has(std::string_view commandLine, std::string_view text) {
  return commandLine.find(text) != std::string_view::npos;
}

}  // namespace

Switches ParseSwitches(std::string_view commandLine) {
  Switches switches;
  if (Has(commandLine, "/quorvanta")) {
    switches.providerFile = "quorvanta.tsp";
  } else if (Has(commandLine, "/kestavon")) {
    switches.providerFile = "kestavon.tsp";
  }
  // This must follow the provider choice: "/install" alone leaves providerFile empty, and so shows
  // the usage.
  switches.showUsage = commandLine.empty() || switches.providerFile.empty();
  // "/uninstall" contains no "/install", so both are searched independently.
  if (Has(commandLine, "/uninstall")) {
    switches.action = Action::Uninstall;
  } else if (Has(commandLine, "/install")) {
    switches.action = Action::Install;
  }
  switches.silent = Has(commandLine, "/silent");
  return switches;
}

}  // namespace installer
