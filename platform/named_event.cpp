#include "platform/named_event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <new>

#include "platform/win_errors.h"

namespace platform {

// Lives in shared memory. Waiters sleep on `sequence`, which every Set
// bumps, so a waiter never misses a signal between its check and its sleep;
// plain futex words keep no waiter bookkeeping that a killed process could
// leave inconsistent.
struct NamedEvent::State {
  std::atomic<uint32_t> signaled;
  std::atomic<uint32_t> sequence;
  uint32_t manualReset;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

namespace {

constexpr std::size_t kMaxWaitAny = 64;

// Sleeps while *word == expected, until woken or the absolute monotonic
// deadline (null: none). Shared futex: the word may be in another process.
void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* deadline) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET, expected, deadline, nullptr,
          FUTEX_BITSET_MATCH_ANY);
}

void FutexWakeAll(std::atomic<uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Sleeps until any word differs from its expected value; false when the
// kernel lacks the call.
bool FutexWaitAny(std::atomic<uint32_t>* const* words, const uint32_t* expected, std::size_t count,
                  const timespec* deadline) {
  futex_waitv waiters[kMaxWaitAny] = {};
  for (std::size_t i = 0; i < count; ++i) {
    waiters[i].val = expected[i];
    waiters[i].uaddr = reinterpret_cast<uintptr_t>(words[i]);
    waiters[i].flags = FUTEX_32;
  }
  const long result = syscall(SYS_futex_waitv, waiters, static_cast<unsigned>(count), 0u, deadline, CLOCK_MONOTONIC);
  return !(result < 0 && errno == ENOSYS);
}

}  // namespace

NamedEvent::State* NamedEvent::state() const { return static_cast<State*>(m_segment.payload()); }

uint32_t NamedEvent::Create(std::string_view name, EventReset reset, bool initiallySignaled, bool* existed) {
  const KernelObjectSegment::Initializer init = [&](void* payload, std::size_t) {
    auto* fresh = new (payload) State;
    fresh->signaled.store(initiallySignaled ? 1 : 0);
    fresh->sequence.store(0);
    fresh->manualReset = reset == EventReset::kManual ? 1 : 0;
  };
  if (name.empty()) {
    if (existed != nullptr) *existed = false;
    return m_segment.CreateAnonymous(sizeof(State), init);
  }
  return m_segment.CreateOrOpen(KernelObjectKind::kEvent, name, sizeof(State), true, init, existed);
}

uint32_t NamedEvent::Open(std::string_view name) {
  return m_segment.OpenExisting(KernelObjectKind::kEvent, name, true);
}

bool NamedEvent::Set() {
  State* s = state();
  if (s == nullptr) return false;
  s->signaled.store(1);
  s->sequence.fetch_add(1);
  // Wake all: with auto-reset, exactly one of them wins the state below and
  // the others sleep again; waking one could pick a waiter that is timing out.
  FutexWakeAll(&s->sequence);
  return true;
}

bool NamedEvent::Reset() {
  State* s = state();
  if (s == nullptr) return false;
  s->signaled.store(0);
  return true;
}

namespace {

bool TryConsume(std::atomic<uint32_t>& signaled, bool manualReset) {
  if (manualReset) return signaled.load() != 0;
  uint32_t expected = 1;
  return signaled.compare_exchange_strong(expected, 0);
}

}  // namespace

WaitResult NamedEvent::Wait(uint32_t timeoutMs) {
  State* s = state();
  if (s == nullptr) return WaitResult::kFailed;
  const timespec deadline = MonotonicDeadline(timeoutMs == kInfinite ? 0 : timeoutMs);
  for (;;) {
    const uint32_t sequence = s->sequence.load();
    if (TryConsume(s->signaled, s->manualReset != 0)) return WaitResult::kSignaled;
    if (timeoutMs != kInfinite && DeadlinePassed(deadline)) return WaitResult::kTimeout;
    FutexWait(&s->sequence, sequence, timeoutMs == kInfinite ? nullptr : &deadline);
  }
}

WaitAnyResult WaitForAny(std::span<NamedEvent* const> events, uint32_t timeoutMs) {
  if (events.empty() || events.size() > kMaxWaitAny) return {WaitResult::kFailed, 0};
  NamedEvent::State* states[kMaxWaitAny];
  std::atomic<uint32_t>* words[kMaxWaitAny];
  for (std::size_t i = 0; i < events.size(); ++i) {
    states[i] = events[i] != nullptr ? events[i]->state() : nullptr;
    if (states[i] == nullptr) return {WaitResult::kFailed, 0};
    words[i] = &states[i]->sequence;
  }
  const timespec deadline = MonotonicDeadline(timeoutMs == kInfinite ? 0 : timeoutMs);
  uint32_t sequences[kMaxWaitAny];
  for (;;) {
    for (std::size_t i = 0; i < events.size(); ++i) sequences[i] = words[i]->load();
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (TryConsume(states[i]->signaled, states[i]->manualReset != 0)) return {WaitResult::kSignaled, i};
    }
    if (timeoutMs != kInfinite && DeadlinePassed(deadline)) return {WaitResult::kTimeout, 0};
    if (!FutexWaitAny(words, sequences, events.size(), timeoutMs == kInfinite ? nullptr : &deadline)) {
      // Older kernels: sleep on the first event in slices short enough that
      // a signal of another one is noticed within a millisecond.
      timespec slice = MonotonicDeadline(1);
      if (timeoutMs != kInfinite && IsBefore(deadline, slice)) slice = deadline;
      FutexWait(words[0], sequences[0], &slice);
    }
  }
}

}  // namespace platform
