#pragma once

#include <cstdint>
#include <string_view>

#include "platform/kernel_object_segment.h"
#include "platform/wait_result.h"

// Mutexes that work across processes, owned by a thread and recursive for
// it, as Windows mutexes are. When the owning thread or process ends without
// releasing, the next acquirer gets the mutex with WaitResult::kAbandoned
// instead of waiting for ever. Named mutexes follow the naming rules of
// NamedEvent; unnamed ones are shared only with children forked later.
namespace platform {

class NamedMutex {
 public:
  NamedMutex() = default;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  NamedMutex(NamedMutex&&) noexcept = default;
  NamedMutex& operator=(NamedMutex&&) noexcept = default;

  // Creates the mutex, not owned, or opens the existing one (*existed true).
  uint32_t Create(std::string_view name, bool* existed = nullptr);

  // Opens an existing named mutex; kErrorFileNotFound when there is none.
  uint32_t Open(std::string_view name);

  bool IsOpen() const { return m_segment.IsOpen(); }

  // Acquires within timeoutMs (kInfinite: no limit); kSignaled or
  // kAbandoned mean the calling thread owns it now.
  WaitResult Acquire(uint32_t timeoutMs);

  // Releases one acquisition of the calling thread; kErrorNotOwner when it
  // does not own the mutex.
  uint32_t Release();

  // Closing does not release; a mutex still owned is abandoned when the
  // owning thread ends.
  void Close() { m_segment.Close(); }

 private:
  KernelObjectSegment m_segment;
};

}  // namespace platform
