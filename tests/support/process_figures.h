#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace testsupport {

// What a running process holds, read from /proc: for a soak that checks
// nothing grows with the work done.
struct ProcessFigures {
  std::size_t descriptors = 0;
  std::size_t threads = 0;
  std::size_t residentKiB = 0;
  bool known = false;  // false when the process could not be read
};

ProcessFigures FiguresOf(pid_t pid);

// "fds 23  threads 7  rss 10240 KiB", or "unknown".
std::string Describe(const ProcessFigures& figures);

}  // namespace testsupport
