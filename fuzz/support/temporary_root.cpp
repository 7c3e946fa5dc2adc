/*
 * Makes a fresh directory under /dev/shm, or the system temporary folder without it, keeps it in a
 * function-local static, exports it as ZENTAVRIX_ROOT and removes it with its contents at exit.
 */
#include "support/temporary_root.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace fuzzsupport {

namespace {

std::filesystem::path& RootPath() {
  static std::filesystem::path path;
  return path;
}

void RemoveRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(RootPath(), ignored);
}

}  // namespace

std::filesystem::path UseTemporaryRoot() {
  std::error_code error;
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                       : std::filesystem::temp_directory_path();
  // mkdtemp rewrites the six X's in place, so pattern becomes the created path.
  std::string pattern = (base / "zentavrix-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();  // nowhere to keep the files: no run
  RootPath() = pattern;
  ::setenv("ZENTAVRIX_ROOT", pattern.c_str(), 1);
  std::atexit(RemoveRoot);
  return RootPath();
}

}  // namespace fuzzsupport
