#pragma once

#include <sys/types.h>

#include <cstddef>

namespace testsupport {

// How many file descriptors this process has open, for tests that check
// nothing is left behind.
std::size_t OpenDescriptors();

// The same for process `pid`; 0 when its descriptors cannot be read.
std::size_t OpenDescriptorsOf(pid_t pid);

}  // namespace testsupport
