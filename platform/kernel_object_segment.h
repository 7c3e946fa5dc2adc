#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/kernel_object_name.h"

// The storage behind one kernel object: a POSIX shared-memory file with a
// header page and the object's payload after it. The header lists the
// processes that hold the object; the object is created fresh when nobody
// alive holds it (so state left by a crashed process never leaks into the
// next run) and its name is removed when the last holder closes it, as a
// Windows object vanishes with its last handle.
//
// Creation and opening are serialised by an flock on the file, which the
// kernel drops when a process dies, so a creator that died half-way only
// makes the next opener initialise the object again.
//
// Access: owner read/write only. When ZENTAVRIX_OBJECT_GROUP names a group,
// new objects belong to that group and are group read/write too (for a
// bridge and a telephony host running as different users). Never
// world-accessible.
namespace platform {

class KernelObjectSegment {
 public:
  // Payloads start at this offset, so shared memory can map them on their own.
  static constexpr std::size_t kPayloadOffset = 4096;

  // Called under the creation lock to set up a fresh payload (zero-filled).
  using Initializer = std::function<void(void* payload, std::size_t size)>;

  KernelObjectSegment() = default;
  ~KernelObjectSegment();
  KernelObjectSegment(const KernelObjectSegment&) = delete;
  KernelObjectSegment& operator=(const KernelObjectSegment&) = delete;
  KernelObjectSegment(KernelObjectSegment&& other) noexcept;
  KernelObjectSegment& operator=(KernelObjectSegment&& other) noexcept;

  // Creates the named object or opens the existing one; *existed tells
  // which. An existing object keeps its payload size. mapPayload false maps
  // only the header (the caller maps the payload through fd()).
  uint32_t CreateOrOpen(KernelObjectKind kind, std::string_view name, std::size_t payloadSize,
                        bool mapPayload, const Initializer& init, bool* existed);

  // Opens an existing object; kErrorFileNotFound when there is none.
  uint32_t OpenExisting(KernelObjectKind kind, std::string_view name, bool mapPayload);

  // An unnamed object in anonymous shared memory: shared with children
  // forked after this call, invisible to every other process.
  uint32_t CreateAnonymous(std::size_t payloadSize, const Initializer& init);

  bool IsOpen() const { return m_mapping != nullptr; }
  // Null when the payload is not mapped.
  void* payload() const;
  std::size_t payloadSize() const { return m_payloadSize; }
  int fd() const { return m_fd; }

  // Drops this holder; the last holder removes the name. Safe to repeat.
  void Close();

 private:
  uint32_t Open(KernelObjectKind kind, std::string_view name, std::size_t payloadSize, bool create,
                bool mapPayload, const Initializer* init, bool* existed);

  std::string m_shmName;        // empty for anonymous objects
  int m_fd = -1;
  void* m_mapping = nullptr;    // header, and payload when mapped
  std::size_t m_mappedLength = 0;
  std::size_t m_payloadSize = 0;
  bool m_payloadMapped = false;
  pid_t m_holderPid = 0;        // the process registered as holder
};

// Removes the name of an object that no living process holds, the leftover
// of a process that ended without closing it; an object someone holds stays
// as it is. Serialised with creation by the object's lock, so it never
// removes an object another process is just creating.
void RemoveAbandonedKernelObject(KernelObjectKind kind, std::string_view name);

}  // namespace platform
