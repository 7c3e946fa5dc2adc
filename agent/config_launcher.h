#pragma once

#include <string>

// Opening the configuration console from the agent (TUISPI dialogs and the
// launcher entry ProviderConfig).
namespace agent {

// Writes "Language" under the agent's key for "/language=de" (1) and then
// "/language=en" (0) found anywhere in the command line, case-sensitive.
void ApplyLanguageSwitches(const std::string& commandLine);

// Starts the console named by "TolmerinFilePath" under the agent's key and
// does not wait for it. An empty value, or a program that cannot be
// started, is said on standard error (and traced); nothing blocks.
void RunConfigAsRunDllDialog();

}  // namespace agent
