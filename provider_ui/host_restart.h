#pragma once

#include <string>
#include <string_view>

// The telephony host (telephonyd) reads the lines when it starts. A change
// of lines is picked up by restarting that host only; nothing here ever
// restarts the computer.
inline constexpr std::string_view kHostRestartCommand = "systemctl restart telephonyd.service";

// Runs `command` and waits for it. Empty when it ran and exited 0, else why
// not in words (the program missing, or its exit status).
std::string RestartTelephonyHost(std::string_view command = kHostRestartCommand);
