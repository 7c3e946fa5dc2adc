#pragma once

#include <filesystem>
#include <string>

// Where machine-wide things live. Everything the system keeps in fixed
// places (registry store, common application data, temporary files) lives
// below one root: "/" by default, or the directory named by ZENTAVRIX_ROOT.
// The variable is read on every call so a test can point a process at a
// fresh root before it touches anything.
namespace platform {

// The system root directory.
std::filesystem::path SystemRoot();

// True when ZENTAVRIX_ROOT names the root (tests, demos).
bool SystemRootIsOverridden();

// The registry store database: <root>/var/lib/zentavrix/registry.db.
std::filesystem::path RegistryDatabasePath();

// The common application data folder: <root>/var/lib.
std::filesystem::path CommonAppDataPath();

// The temporary folder, always ending in "/": <root>/tmp/ under a set
// ZENTAVRIX_ROOT, else $TMPDIR, else "/tmp/". Empty when it cannot be
// determined (the variable names no usable directory).
std::string TempFolder();

// A short text that identifies the current root; names of kernel objects are
// scoped by it so parallel test runs never meet.
std::string SystemRootScope();

}  // namespace platform
