/*
 * Implements SharedMemory on a KernelObjectSegment. Create and Open first drop any block already
 * held, then have the segment create or open the named object. Map places a shared read/write view
 * over the payload, which starts at kPayloadOffset in the segment's descriptor, so the view begins
 * after whatever the segment keeps ahead of it. Close unmaps before closing the segment.
 */
#include "platform/shared_memory.h"

#include <sys/mman.h>

#include <cerrno>

#include "platform/errno_mapping.h"
#include "platform/win_errors.h"

namespace platform {

uint32_t SharedMemory::Create(std::string_view name, std::size_t size, bool* existed) {
  Close();
  if (size == 0 || name.empty()) return kErrorInvalidParameter;
  return m_segment.CreateOrOpen(KernelObjectKind::kSharedMemory, name, size, false, {}, existed);
}

uint32_t SharedMemory::Open(std::string_view name) {
  Close();
  return m_segment.OpenExisting(KernelObjectKind::kSharedMemory, name, false);
}

void* SharedMemory::Map(std::size_t length, uint32_t* error) {
  // Unmapping first means a failed Map leaves no view, so both its result and data() are null.
  Unmap();
  uint32_t result = kErrorSuccess;
  if (!IsOpen()) {
    result = kErrorInvalidHandle;
  } else if (length > size()) {
    result = kErrorInvalidParameter;
  } else {
    // Length 0 maps the whole payload: a 4096-byte block maps 4096 bytes.
    if (length == 0) length = size();
    void* view = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, m_segment.fd(),
                      static_cast<off_t>(KernelObjectSegment::kPayloadOffset));
    if (view == MAP_FAILED) {
      result = WinErrorFromErrno(errno);
    } else {
      m_view = view;
      m_viewLength = length;
    }
  }
  if (error != nullptr) *error = result;
  return m_view;
}

void SharedMemory::Unmap() {
  if (m_view != nullptr) munmap(m_view, m_viewLength);
  m_view = nullptr;
  m_viewLength = 0;
}

void SharedMemory::Close() {
  Unmap();
  m_segment.Close();
}

}  // namespace platform
