#pragma once

#include <string>
#include <string_view>

// The telephony host (telephonyd) takes added and removed lines while it
// runs. It numbers each provider's lines after the lines of the providers
// listed before it, so a line added to ours while another provider is
// listed after us would take a number that provider's line holds: the host
// offers such a line only once it restarts. Nothing here ever restarts the
// computer.
inline constexpr std::string_view kHostRestartCommand = "systemctl restart telephonyd.service";

// Runs `command` and waits for it. Empty when it ran and exited 0, else why
// not in words (the program missing, or its exit status).
std::string RestartTelephonyHost(std::string_view command = kHostRestartCommand);

// Whether lines added to this provider wait for a restart of the host:
// another provider is listed after it. False when the list cannot be read
// or does not name this provider (the host then has nothing of ours to
// number).
bool AddedLinesWaitForHostRestart();
