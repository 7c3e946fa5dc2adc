#pragma once

#include <filesystem>
#include <string>

// Replaces the content of `path` with `text` so that a crash or a full disk
// leaves either the old or the new content: the text goes to a temporary
// file in the same folder, is flushed to disk and then renamed over `path`.
// The file gets the permission bits `mode` before any content is written.
// On failure the temporary file is removed, `path` is untouched, the reason
// is traced at level ERROR, put in *reason (when given) and false is
// returned.
bool ReplaceFileContent(const std::filesystem::path& path, const std::string& text, unsigned mode = 0644,
                        std::string* reason = nullptr);

// The whole content of a file; false when it cannot be opened or read.
bool ReadFileContent(const std::filesystem::path& path, std::string& text);
