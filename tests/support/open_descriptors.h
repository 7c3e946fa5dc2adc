#pragma once

#include <cstddef>

namespace testsupport {

// How many file descriptors this process has open, for tests that check
// nothing is left behind.
std::size_t OpenDescriptors();

}  // namespace testsupport
