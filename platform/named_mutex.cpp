#include "platform/named_mutex.h"

#include <pthread.h>

#include <cerrno>

#include "platform/errno_mapping.h"
#include "platform/sanitizer_annotations.h"
#include "platform/win_errors.h"

namespace platform {

namespace {

// A robust, process-shared, recursive pthread mutex: the kernel's robust
// list marks it when its owner dies.
void InitMutex(void* payload, std::size_t) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(static_cast<pthread_mutex_t*>(payload), &attributes);
  pthread_mutexattr_destroy(&attributes);
}

// The thread sanitizer sees pthread_mutex_lock but not the timed lock on
// the monotonic clock, and would take every release after one for a release
// of a mutex nobody holds; it is told of those locks here.
#if defined(__SANITIZE_THREAD__)
void BeforeTimedLock(pthread_mutex_t* mutex) { __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock); }
void AfterTimedLock(pthread_mutex_t* mutex, bool locked) {
  __tsan_mutex_post_lock(mutex, __tsan_mutex_try_lock | (locked ? 0 : __tsan_mutex_try_lock_failed), 0);
}
#else
void BeforeTimedLock(pthread_mutex_t*) {}
void AfterTimedLock(pthread_mutex_t*, bool) {}
#endif

}  // namespace

uint32_t NamedMutex::Create(std::string_view name, bool* existed) {
  if (name.empty()) {
    if (existed != nullptr) *existed = false;
    return m_segment.CreateAnonymous(sizeof(pthread_mutex_t), InitMutex);
  }
  return m_segment.CreateOrOpen(KernelObjectKind::kMutex, name, sizeof(pthread_mutex_t), true, InitMutex,
                                existed);
}

uint32_t NamedMutex::Open(std::string_view name) {
  return m_segment.OpenExisting(KernelObjectKind::kMutex, name, true);
}

WaitResult NamedMutex::Acquire(uint32_t timeoutMs) {
  auto* mutex = static_cast<pthread_mutex_t*>(m_segment.payload());
  if (mutex == nullptr) return WaitResult::kFailed;
  int result;
  if (timeoutMs == kInfinite) {
    result = pthread_mutex_lock(mutex);
  } else {
    const timespec deadline = MonotonicDeadline(timeoutMs);
    BeforeTimedLock(mutex);
    result = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
    AfterTimedLock(mutex, result == 0 || result == EOWNERDEAD);
  }
  switch (result) {
    case 0: return WaitResult::kSignaled;
    case EOWNERDEAD:
      // We own it now; whatever it guarded may be half-written, which the
      // caller learns from kAbandoned.
      pthread_mutex_consistent(mutex);
      return WaitResult::kAbandoned;
    case ETIMEDOUT: return WaitResult::kTimeout;
    default: return WaitResult::kFailed;
  }
}

uint32_t NamedMutex::Release() {
  auto* mutex = static_cast<pthread_mutex_t*>(m_segment.payload());
  if (mutex == nullptr) return kErrorInvalidHandle;
  const int result = pthread_mutex_unlock(mutex);
  if (result == EPERM) return kErrorNotOwner;
  return WinErrorFromErrno(result);
}

}  // namespace platform
