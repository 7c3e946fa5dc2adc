/*
 * Finds the file of the binary holding this code and derives from it where modules and programs
 * live. ContainingBinary asks the dynamic loader which file holds its own function and falls back
 * to /proc/self/exe. ModuleFolder prefers ZENTAVRIX_MODULE_PATH and otherwise places lib/zentavrix
 * relative to that binary, and ModulePath and ProgramFolder are built on ModuleFolder.
 */
#include "platform/module_path.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <system_error>

namespace platform {

std::filesystem::path ContainingBinary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ContainingBinary), &info) != 0 && info.dli_fname != nullptr &&
      info.dli_fname[0] == '/') {
    std::error_code error;
    std::filesystem::path path = std::filesystem::weakly_canonical(info.dli_fname, error);
    if (!error) return path;
  }
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) return {};
  return program;
}


std::filesystem::path ModuleFolder() {
  if (const char* configured = std::getenv("ZENTAVRIX_MODULE_PATH"); configured != nullptr && *configured != '\0') {
    std::filesystem::path folder = std::filesystem::path(configured).lexically_normal();
    if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();  // trailing '/'
    return folder;
  }
  const std::filesystem::path binary = ContainingBinary();
  if (binary.empty()) return std::filesystem::path(ZENTAVRIX_INSTALL_PREFIX) / "lib" / "zentavrix";
  const std::filesystem::path folder = binary.parent_path();
  // For example, a module at /usr/lib/zentavrix/libx.so keeps its own folder, while a program at
  // /usr/bin/tapictl gives /usr/bin/../lib/zentavrix, normalised to /usr/lib/zentavrix.
  if (folder.filename() == "zentavrix" && folder.parent_path().filename() == "lib") return folder;
  return (folder.parent_path() / "lib" / "zentavrix").lexically_normal();
}

std::filesystem::path ModulePath(std::string_view fileName) {
  if (fileName.find('/') != std::string_view::npos) return std::filesystem::path(fileName);
  return ModuleFolder() / fileName;
}

bool IsInSharedLibrary(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr)
    return false;
  // The program's own entry in the loader's list has an empty name.
  return map->l_name != nullptr && map->l_name[0] != '\0';
}

std::filesystem::path ProgramFolder() {
  // For example, a module folder of /usr/lib/zentavrix gives /usr/bin.
  return (ModuleFolder() / ".." / ".." / "bin").lexically_normal();
}


void* ContainingModuleHandle() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ContainingModuleHandle), &info) == 0 || info.dli_fname == nullptr) {
    return nullptr;
  }
  // RTLD_NOLOAD returns a handle only for a file already loaded, and it raises the load count,
  // which the dlclose below takes back.
  void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);  // only looked up: the count stays as it was
  return handle;
}

}  // namespace platform
