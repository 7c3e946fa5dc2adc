/*
 * Counts a process's open file descriptors by listing the entries of its /proc fd directory.
 */
#include "support/open_descriptors.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

namespace {

std::size_t EntriesIn(const std::filesystem::path& folder) {
  std::size_t count = 0;
  std::error_code error;
  // Any error while listing, such as a process that has gone, makes the count 0 rather than
  // partial.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
  return error ? 0 : count;
}

}  // namespace

std::size_t OpenDescriptors() { return EntriesIn("/proc/self/fd"); }

std::size_t OpenDescriptorsOf(pid_t pid) { return EntriesIn("/proc/" + std::to_string(pid) + "/fd"); }

}  // namespace testsupport
