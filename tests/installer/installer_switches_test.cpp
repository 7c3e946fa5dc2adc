/*
 * Checks installer::ParseSwitches against a table of command lines. The switches are found as
 * case-sensitive substrings anywhere in the line, so "x/kestavonx" still selects kestavon and
 * "/silently" still sets silent. /quorvanta wins over /kestavon and /uninstall over /install.
 * showUsage is set exactly when neither lowercase provider switch appears.
 */
#include <string>

#include <gtest/gtest.h>

#include "installer/installer_switches.h"

namespace {

using installer::Action;

struct SwitchCase {
  const char* commandLine;
  bool showUsage;
  const char* providerFile;
  Action action;
  bool silent;
};

TEST(InstallerSwitches, AreFoundAnywhereInTheLineWithTheirPrecedence) {
  // "/quorvanta/uninstall/silent" shows that switches need no spaces between them, and "/INSTALL"
  // shows that an action switch in other case leaves the action at None.
  const SwitchCase cases[] = {
      {"", true, "", Action::None, false},
      {"/install", true, "", Action::Install, false},
      {"/Quorvanta /install", true, "", Action::Install, false},  // case-sensitive
      {"/quorvanta", false, "quorvanta.tsp", Action::None, false},
      {"/quorvanta /INSTALL", false, "quorvanta.tsp", Action::None, false},
      {"/kestavon /install", false, "kestavon.tsp", Action::Install, false},
      {"/kestavon /quorvanta /install", false, "quorvanta.tsp", Action::Install, false},
      {"/quorvanta /install /uninstall", false, "quorvanta.tsp", Action::Uninstall, false},
      {"/uninstall /kestavon", false, "kestavon.tsp", Action::Uninstall, false},
      {"/quorvanta/uninstall/silent", false, "quorvanta.tsp", Action::Uninstall, true},
      {"x/kestavonx y/installz /silently", false, "kestavon.tsp", Action::Install, true},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(std::string("command line: \"") + c.commandLine + "\"");
    const installer::Switches switches = installer::ParseSwitches(c.commandLine);
    EXPECT_EQ(switches.showUsage, c.showUsage);
    EXPECT_EQ(switches.providerFile, c.providerFile);
    EXPECT_EQ(switches.action, c.action);
    EXPECT_EQ(switches.silent, c.silent);
  }
}

}  // namespace
