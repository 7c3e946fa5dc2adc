#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The service's unit for the service manager: started at boot once the
// telephony daemon runs, reporting its start through the notify socket.

// The unit's text with `program` (an absolute path) as the program to run.
std::string ServiceUnitText(const std::filesystem::path& program);

// Where /install writes the unit: etc/systemd/system/ below the system root.
std::filesystem::path ServiceUnitPath();

// `program` as one word of an ExecStart= line: quoted when it holds blanks
// or quotes, with backslashes, quotes and "%" escaped, so no path can add
// arguments or specifiers.
std::string UnitCommandWord(const std::string& program);

// Writes `text` as a new file at `path` (never over an existing one), in
// full or not at all. 0, kErrorServiceExists when the file exists, or the
// Windows error of the failure.
std::uint32_t CreateUnitFile(const std::filesystem::path& path, const std::string& text);
