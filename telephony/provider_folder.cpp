/*
 * Finds provider libraries in the module folder: first by exact name, then by a scan of its
 * entries that ignores ASCII case.
 */
#include "telephony/provider_folder.h"

#include <system_error>

#include "platform/module_path.h"

namespace telephony {
namespace {

// Only 'A' to 'Z' are changed; any other byte, non-ASCII included, must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::filesystem::path ProviderFolder() { return platform::ModuleFolder(); }

bool SameFileName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) {
      return false;
    }
  }
  return true;
}

std::filesystem::path FindProviderFile(std::string_view fileName) {
  // A name with a separator, "." or ".." could name something outside the folder, so it finds
  // nothing.
  if (fileName.empty() || fileName == "." || fileName == ".." ||
      fileName.find_first_of("/\\") != std::string_view::npos) {
    return {};
  }
  const std::filesystem::path folder = ProviderFolder();
  std::error_code error;
  const std::filesystem::path exact = folder / std::string(fileName);
  // The error_code overloads make a missing folder or file give an empty path, not an exception.
  if (std::filesystem::is_regular_file(exact, error)) {
    return exact;
  }
  // When several names differ only in case, the first in directory order wins.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error) && SameFileName(entry.path().filename().string(), fileName)) {
      return entry.path();
    }
  }
  return {};
}

}  // namespace telephony
