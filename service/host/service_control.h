#pragma once

#include <cstdint>
#include <string>

// What the host's command line does to its own service entry. Each talks to
// the service manager (see CSystemdManager) and traces its steps; none
// waits for the service to start or stop. A failure is also told to the
// operator on standard error in words (see operator_message.h), and where
// there is no service manager, how to run the service without one.

// The full path of the running program; traced as "ExecutablePath: ".
std::string getExecutablePath();

// Writes the service's unit (see unit_file.h) with `path` as its program,
// makes the manager read it and enables the start at boot. 0 or the Windows
// error: kErrorServiceExists ("The specified service already exists.") when
// the unit is there already.
std::uint32_t InstallService(const std::string& path);

// Disables the start at boot and removes the unit written by
// InstallService. 0 or the Windows error (kErrorServiceDoesNotExist when
// there is none).
std::uint32_t UnInstallService();

// Asks the manager to start the service. 0 or the Windows error
// (kErrorServiceDoesNotExist when it is not installed).
std::uint32_t StartvTSPService();

// Asks the manager to stop the service, only when it runs (one that does
// not run is no failure). 0 or the Windows error.
std::uint32_t StopvTSPService();
