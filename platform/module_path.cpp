#include "platform/module_path.h"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>

namespace platform {

namespace {

// The file of the executable or shared library this function is linked into.
std::filesystem::path ContainingBinary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ContainingBinary), &info) != 0 && info.dli_fname != nullptr &&
      *info.dli_fname != '\0') {
    std::error_code error;
    std::filesystem::path path = std::filesystem::weakly_canonical(info.dli_fname, error);
    if (!error) return path;
  }
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

}  // namespace

std::filesystem::path ModuleFolder() {
  if (const char* configured = std::getenv("ZENTAVRIX_MODULE_PATH"); configured != nullptr && *configured != '\0') {
    std::filesystem::path folder = std::filesystem::path(configured).lexically_normal();
    if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();  // trailing '/'
    return folder;
  }
  const std::filesystem::path folder = ContainingBinary().parent_path();
  if (folder.filename() == "zentavrix" && folder.parent_path().filename() == "lib") return folder;
  return (folder.parent_path() / "lib" / "zentavrix").lexically_normal();
}

std::filesystem::path ModulePath(std::string_view fileName) {
  if (fileName.find('/') != std::string_view::npos) return std::filesystem::path(fileName);
  return ModuleFolder() / fileName;
}

std::filesystem::path ProgramFolder() {
  return (ModuleFolder() / ".." / ".." / "bin").lexically_normal();
}

}  // namespace platform
