/*
 * Opens the registry database read-only and says in words why it cannot be opened or its top-level
 * keys cannot be listed. The result is empty when the database is readable or absent.
 */
#include "store_problem.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/error_text.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"

namespace tapictl {

std::string StoreProblem() {
  const std::filesystem::path database = platform::RegistryDatabasePath();
  platform::RegistryStore store(database, platform::RegistryAccess::kReadOnly);
  if (!store.IsOpen()) {
    std::error_code missing;
    // When exists() cannot check the path, it sets missing, so an unreadable path still counts as
    // a problem rather than as absent.
    const bool absent = !std::filesystem::exists(database, missing) && !missing;
    return absent ? std::string() : "cannot open the " + store.OpenProblem();
  }
  std::vector<std::string> names;
  const uint32_t error = store.EnumSubKeys("", &names);
  if (error == platform::kErrorSuccess) return {};
  return "cannot read the registry store " + database.string() + ": " + platform::ErrorMessageText(error);
}

}  // namespace tapictl
