#pragma once

#include <string>
#include <string_view>

// What the installer's command line asks for. The command line is searched
// as one text: a switch counts wherever its text occurs, case-sensitively,
// so "/quorvanta/install" carries two switches.
namespace installer {

enum class Action {
  None,       // neither "/install" nor "/uninstall": nothing to do
  Install,    // "/install"
  Uninstall,  // "/uninstall"; wins over "/install"
};

struct Switches {
  bool showUsage = false;    // empty line or no provider switch
  std::string providerFile;  // "quorvanta.tsp" (wins) or "kestavon.tsp"
  Action action = Action::None;
  bool silent = false;  // "/silent"
};

Switches ParseSwitches(std::string_view commandLine);

}  // namespace installer
