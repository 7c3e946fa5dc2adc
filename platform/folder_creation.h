#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>

// Creating the system's own folders (store, application data, temporary
// files) with a mode we choose rather than whatever the process umask lets
// through: under "umask 000" a plain create would leave them world-writable.
namespace platform {

// Mode of the folders the system creates: everyone may enter and read,
// only the owner may write.
inline constexpr mode_t kSystemFolderMode = 0755;

// Creates `folder` and every missing parent with `mode` (the umask can only
// narrow it). Existing folders are left as they are. Fails with the errno of
// the step that failed; ENOTDIR when a component exists but is not a folder.
std::error_code CreateFolders(const std::filesystem::path& folder, mode_t mode = kSystemFolderMode);

// A failure to open or create a file or folder in words: "permission denied",
// "not a folder", ... (errno texts for the rest).
std::string FileProblemText(int error);

}  // namespace platform
