#pragma once

#include <string>
#include <string_view>

// Names of kernel objects (events, mutexes, shared memory). Windows keeps
// "Global\X" and, for a service, "X" in one namespace; here both name the
// same object. Objects live in POSIX shared memory under a name scoped by the
// system root (SystemRootScope), so parallel test runs never meet.
namespace platform {

enum class KernelObjectKind { kEvent, kMutex, kSharedMemory };

// The name without a leading "Global\" prefix.
std::string_view KernelObjectBaseName(std::string_view name);

// The POSIX shared-memory name ("/zx.<scope>.<kind>.<name>") of a named
// object. Characters other than letters, digits, '-' and '_' are written as
// '%' and two hex digits, so every Windows name maps to a distinct valid
// name; a very long name keeps its first part and gets a hash of the whole.
std::string KernelObjectShmName(KernelObjectKind kind, std::string_view name);

}  // namespace platform
