/*
 * Writes files so they are replaced whole and reads whole files back. ReplaceFileContent creates a
 * temporary file with mkstemp next to the target, sets its mode and writes all the text. It then
 * flushes and closes the file, renames it over the target and flushes the directory. Every failing
 * step goes through fail, which traces and fills the optional reason.
 */
#include "service/records/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/trace_log.h"

namespace {

bool fail(const char* step, const std::filesystem::path& path, std::string* reason) {
  // errno is saved first because the trace output below may itself change it.
  int error = errno;
  TraceStream(ERROR) << "ReplaceFileContent(): " << step << " failed for " << path.string() << ": "
                     << std::strerror(error) << std::endl;
  if (reason != nullptr) *reason = std::string(step) + ": " + std::strerror(error);
  return false;
}

bool writeAll(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    // write may store fewer bytes than asked, so the loop advances by what was written until
    // nothing is left.
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      // A write interrupted by a signal before storing anything is simply retried.
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

bool ReplaceFileContent(const std::filesystem::path& path, const std::string& text, unsigned mode,
                        std::string* reason) {
  // The temporary name sits beside the target so the rename stays within one filesystem; mkstemp
  // replaces the six X characters and opens the file exclusively.
  std::string temporary = path.string() + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    return fail("creating the temporary file", path, reason);
  }
  bool written = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
  if (!written) {
    fail("writing", temporary, reason);
  }
  // The descriptor is closed on every path; a close failure is reported only when the earlier
  // steps succeeded, so the first reason is the one kept.
  if (::close(fd) != 0 && written) {
    written = fail("closing", temporary, reason);
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return false;
  }
  // rename replaces the target in one step, so readers see either the old or the new file.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    fail("renaming the temporary file", path, reason);
    ::unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself durable.
  int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool ReadFileContent(const std::filesystem::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  // Only a read error counts; an empty file gives an empty text, which the loaders treat
  // separately.
  if (in.bad()) {
    return false;
  }
  text = content.str();
  return true;
}
