/*
 * Resolves machine-wide locations from ZENTAVRIX_ROOT, read on each call; an empty value counts as
 * unset, leaving "/" as the root. Paths are built by appending relative parts to the root.
 * TempFolder also creates <root>/tmp when the root is overridden. SystemRootScope turns the root
 * into a hexadecimal hash.
 */
#include "platform/system_root.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <system_error>

#include "platform/folder_creation.h"

namespace platform {

namespace {

const char* OverrideRoot() {
  const char* root = std::getenv("ZENTAVRIX_ROOT");
  return (root != nullptr && *root != '\0') ? root : nullptr;
}

std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::filesystem::path SystemRoot() {
  const char* root = OverrideRoot();
  return root ? std::filesystem::path(root) : std::filesystem::path("/");
}

bool SystemRootIsOverridden() {
  return OverrideRoot() != nullptr;
}

std::filesystem::path RegistryDatabasePath() {
  return SystemRoot() / "var/lib/zentavrix/registry.db";
}

std::filesystem::path CommonAppDataPath() {
  return SystemRoot() / "var/lib";
}

std::string TempFolder() {
  if (SystemRootIsOverridden()) {
    std::filesystem::path folder = SystemRoot() / "tmp";
    // A nonzero result from CreateFolders is taken as failure and yields the empty string.
    if (CreateFolders(folder)) return {};
    return WithTrailingSlash(folder.string());
  }
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0') {
    std::error_code error;
    // A TMPDIR that is no directory, or cannot be checked, gives an empty result rather than
    // "/tmp/".
    if (!std::filesystem::is_directory(tmpdir, error)) return {};
    return WithTrailingSlash(tmpdir);
  }
  return "/tmp/";
}

std::string SystemRootScope() {
  if (!SystemRootIsOverridden()) return "root";
  std::error_code error;
  // Canonical form makes a root reached through a symlink or written with ".." hash the same as
  // its plain path; on error the text as given is hashed.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(SystemRoot(), error);
  const std::string text = error ? SystemRoot().string() : canonical.string();
  char buffer[17];
  // The 17-byte buffer holds the 16 zero-padded hex digits plus the terminator.
  std::snprintf(buffer, sizeof buffer, "%016zx", std::hash<std::string>{}(text));
  return buffer;
}

}  // namespace platform
