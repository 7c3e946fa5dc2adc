#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/kernel_object_segment.h"

// A named block of shared memory (a page-file-backed file mapping). Names
// follow the rules of NamedEvent. The block lives while any process holds
// it; a new one starts zero-filled.
namespace platform {

class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory() { Close(); }
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Creates a block of `size` bytes (not 0), or opens the existing one,
  // which keeps its own size (*existed true).
  uint32_t Create(std::string_view name, std::size_t size, bool* existed = nullptr);

  // Opens an existing block; kErrorFileNotFound when there is none.
  uint32_t Open(std::string_view name);

  bool IsOpen() const { return m_segment.IsOpen(); }
  std::size_t size() const { return m_segment.payloadSize(); }

  // Maps the first `length` bytes (0: all) read/write. Null on failure:
  // *error (if given) says why (kErrorInvalidParameter when length exceeds
  // the block). One view at a time; mapping again replaces it.
  void* Map(std::size_t length = 0, uint32_t* error = nullptr);

  // The mapped view, or null.
  void* data() const { return m_view; }

  void Unmap();

  // Unmaps and drops this holder.
  void Close();

 private:
  KernelObjectSegment m_segment;
  void* m_view = nullptr;
  std::size_t m_viewLength = 0;
};

}  // namespace platform
