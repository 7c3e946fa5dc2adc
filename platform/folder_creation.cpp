/*
 * Creates a folder path one component at a time with mkdir and a chosen mode, and turns errno
 * values into short phrases for messages.
 */
#include "platform/folder_creation.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

std::error_code CreateFolders(const std::filesystem::path& folder, mode_t mode) {
  std::filesystem::path current;
  // Walking the components from the start builds each prefix in turn, e.g. "a/b/c" checks "a",
  // then "a/b", then "a/b/c".
  for (const std::filesystem::path& part : folder) {
    current /= part;
    struct stat info {};
    if (::stat(current.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
      continue;
    }
    // Any stat failure other than a missing entry, such as permission denied on a parent, stops
    // the walk with that errno.
    if (errno != ENOENT) return {errno, std::generic_category()};
    // Another process may create the same folder at the same moment.
    if (::mkdir(current.c_str(), mode) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  }
  return {};
}

std::string FileProblemText(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "permission denied";
    case ENOTDIR:
      return "not a folder";
    case EISDIR:
      return "a folder, not a file";
    case ENOENT:
      return "does not exist";
    case EROFS:
      return "read-only file system";
    case ENOSPC:
      return "no space left on the device";
    default:
      return std::strerror(error);
  }
}

}  // namespace platform
