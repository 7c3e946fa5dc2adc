#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/kernel_object_segment.h"
#include "platform/wait_result.h"

// Events that work across processes: manual-reset (stays signalled until
// reset, releases every waiter) or auto-reset (each signal releases exactly
// one waiter). Named events are shared by every process of the same system
// root; "Global\X" and "X" are one event. Unnamed events are shared only
// with children forked after creation.
namespace platform {

enum class EventReset { kManual, kAuto };

class NamedEvent;

struct WaitAnyResult {
  WaitResult result;
  std::size_t index;  // of the event that released the wait, when kSignaled
};

// Waits until one of the events is signalled, up to timeoutMs. When several
// are, the lowest index wins and only that event is consumed. At most 64
// events; every one must be open, else kFailed.
WaitAnyResult WaitForAny(std::span<NamedEvent* const> events, uint32_t timeoutMs);


class NamedEvent {
 public:
  NamedEvent() = default;
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  NamedEvent(NamedEvent&&) noexcept = default;
  NamedEvent& operator=(NamedEvent&&) noexcept = default;

  // Creates the event, or opens the existing one of that name (then reset
  // mode and initial state stay as its creator made them, and *existed is
  // true). An empty name makes an unnamed event. Returns a Windows error.
  uint32_t Create(std::string_view name, EventReset reset, bool initiallySignaled, bool* existed = nullptr);

  // Opens an existing named event; kErrorFileNotFound when there is none.
  uint32_t Open(std::string_view name);

  bool IsOpen() const { return m_segment.IsOpen(); }

  // False when the event is not open.
  bool Set();
  bool Reset();

  // Waits up to timeoutMs (kInfinite: no limit). Any thread may wait.
  WaitResult Wait(uint32_t timeoutMs);

  void Close() { m_segment.Close(); }

 private:
  friend WaitAnyResult WaitForAny(std::span<NamedEvent* const> events, uint32_t timeoutMs);
  struct State;
  State* state() const;

  KernelObjectSegment m_segment;
};

}  // namespace platform
