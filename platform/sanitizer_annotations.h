#pragma once

// Orderings the thread sanitizer cannot see by itself, told to it: memory
// handed from one thread to another through a chain that passes through
// another process (shared memory and its events), or through a lock it does
// not intercept. They compile to nothing in other builds.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

// This thread is done with `address` for now; the next thread to announce
// a take-over of the same address sees everything it did before.
inline void AnnounceHandOver([[maybe_unused]] const void* address) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(address));
#endif
}

// This thread takes `address` over from the last one that handed it over.
inline void AnnounceTakeOver([[maybe_unused]] const void* address) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(address));
#endif
}

}  // namespace platform
