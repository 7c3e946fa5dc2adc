#include "platform/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/system_root.h"

namespace platform {

namespace {

// Creates `folder` owner-only, or takes an existing real folder of this
// user and closes it to others. mkdir's mode is masked by the umask, so the
// mode is set explicitly as well.
bool MakePrivate(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  return (info.st_mode & 0777) == 0700 || ::chmod(folder.c_str(), 0700) == 0;
}

std::string UserFolderName() {
  return "zentavrix-" + std::to_string(::geteuid());
}

}  // namespace

std::string PrivateFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!SystemRootIsOverridden() && runtime != nullptr && runtime[0] == '/') {
    const std::string folder = std::string(runtime) + "/zentavrix";
    if (MakePrivate(folder)) return folder + "/";
  }
  const std::string temp = TempFolder();
  if (temp.empty()) return {};
  const std::string folder = temp + UserFolderName();
  if (!MakePrivate(folder)) return {};
  return folder + "/";
}

}  // namespace platform
