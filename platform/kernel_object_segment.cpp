/*
 * Backs named kernel objects with a POSIX shared-memory file: a Header, then the payload at
 * kPayloadOffset. Open creates or joins the file under an flock on its descriptor. It treats a
 * file without the magic, or whose holders are all dead, as abandoned, and records this process in
 * the header's holder table. Close removes that record and unlinks the name once no holder
 * remains, so a named object lasts while some process holds it. CreateAnonymous gives an unnamed
 * mapping without holder bookkeeping.
 */
#include "platform/kernel_object_segment.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/errno_mapping.h"
#include "platform/win_errors.h"

namespace platform {

namespace {

// The magic is stored with release order after the header and payload are written, and read with
// acquire, so a reader that sees it also sees the initialized object.
constexpr uint32_t kMagic = 0x5A584F42;  // set last, once the object is usable
// Caps the distinct processes per object; any further process fails to open with
// kErrorNotEnoughMemory.
constexpr uint32_t kMaxHolders = 256;
// Attempts when the name is removed or created under our feet; each needs
// another process to finish a create or close, so a handful suffices.
constexpr int kMaxOpenAttempts = 64;

struct Holder {
  int32_t pid;
  uint32_t count;  // handles this process holds
};

struct Header {
  std::atomic<uint32_t> magic;
  uint32_t holderCount;
  uint64_t payloadSize;
  Holder holders[kMaxHolders];
};
static_assert(sizeof(Header) <= KernelObjectSegment::kPayloadOffset);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// Holds the creation lock of an object file for one scope.
class FileLock {
 public:
  explicit FileLock(int fd) : m_fd(fd) {
    while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FileLock() { flock(m_fd, LOCK_UN); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int m_fd;
};

// kill with signal 0 only checks for the process; EPERM means it exists but belongs to another
// user, so it counts as alive.
bool ProcessAlive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Forgets holders whose process has ended without closing.
void PurgeDeadHolders(Header* header) {
  // Compacts live holders to the front in order, e.g. pids 10 (dead), 11, 12 become 11, 12 with
  // holderCount 2. The current process is always kept, and the kMaxHolders bound keeps a bad count
  // inside the array.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < header->holderCount && i < kMaxHolders; ++i) {
    if (header->holders[i].pid == getpid() || ProcessAlive(header->holders[i].pid)) {
      header->holders[kept++] = header->holders[i];
    }
  }
  header->holderCount = kept;
}

bool AddHolder(Header* header, pid_t pid) {
  for (uint32_t i = 0; i < header->holderCount; ++i) {
    if (header->holders[i].pid == pid) {
      ++header->holders[i].count;
      return true;
    }
  }
  if (header->holderCount >= kMaxHolders) return false;
  header->holders[header->holderCount++] = Holder{pid, 1};
  return true;
}

void RemoveHolder(Header* header, pid_t pid) {
  for (uint32_t i = 0; i < header->holderCount; ++i) {
    if (header->holders[i].pid != pid) continue;
    // When a count reaches zero, the last entry fills the gap, so the table stays dense but
    // unordered.
    if (--header->holders[i].count == 0) header->holders[i] = header->holders[--header->holderCount];
    return;
  }
}

// Owner-only, or owner and the configured group.
uint32_t ApplyAccess(int fd) {
  mode_t mode = S_IRUSR | S_IWUSR;
  const char* groupName = std::getenv("ZENTAVRIX_OBJECT_GROUP");
  if (groupName != nullptr && *groupName != '\0') {
    // The group record must fit in 16 KiB; a larger record makes getgrnam_r fail, which also
    // yields kErrorInvalidParameter.
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrnam_r(groupName, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
      return kErrorInvalidParameter;
    }
    if (fchown(fd, static_cast<uid_t>(-1), found->gr_gid) != 0) return WinErrorFromErrno(errno);
    mode |= S_IRGRP | S_IWGRP;
  }
  // fchmod sets the mode exactly, so the umask does not narrow the access granted here.
  if (fchmod(fd, mode) != 0) return WinErrorFromErrno(errno);
  return kErrorSuccess;
}

void* MapShared(int fd, std::size_t length) {
  void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return mapping == MAP_FAILED ? nullptr : mapping;
}

}  // namespace

KernelObjectSegment::~KernelObjectSegment() { Close(); }

KernelObjectSegment::KernelObjectSegment(KernelObjectSegment&& other) noexcept { *this = std::move(other); }

KernelObjectSegment& KernelObjectSegment::operator=(KernelObjectSegment&& other) noexcept {
  if (this != &other) {
    Close();
    m_shmName = std::move(other.m_shmName);
    m_fd = std::exchange(other.m_fd, -1);
    m_mapping = std::exchange(other.m_mapping, nullptr);
    m_mappedLength = std::exchange(other.m_mappedLength, 0);
    m_payloadSize = std::exchange(other.m_payloadSize, 0);
    m_payloadMapped = std::exchange(other.m_payloadMapped, false);
    m_holderPid = std::exchange(other.m_holderPid, 0);
  }
  return *this;
}

void* KernelObjectSegment::payload() const {
  if (m_mapping == nullptr || !m_payloadMapped) return nullptr;
  return static_cast<char*>(m_mapping) + kPayloadOffset;
}

uint32_t KernelObjectSegment::CreateOrOpen(KernelObjectKind kind, std::string_view name, std::size_t payloadSize,
                                           bool mapPayload, const Initializer& init, bool* existed) {
  return Open(kind, name, payloadSize, true, mapPayload, &init, existed);
}

uint32_t KernelObjectSegment::OpenExisting(KernelObjectKind kind, std::string_view name, bool mapPayload) {
  return Open(kind, name, 0, false, mapPayload, nullptr, nullptr);
}

uint32_t KernelObjectSegment::CreateAnonymous(std::size_t payloadSize, const Initializer& init) {
  Close();
  // Keeps the named layout, leaving the header area unused, so payload() works unchanged. The
  // mapping is shared only with children created by fork.
  const std::size_t length = kPayloadOffset + payloadSize;
  void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return WinErrorFromErrno(errno);
  m_mapping = mapping;
  m_mappedLength = length;
  m_payloadSize = payloadSize;
  m_payloadMapped = true;
  if (init) init(payload(), payloadSize);
  return kErrorSuccess;
}

uint32_t KernelObjectSegment::Open(KernelObjectKind kind, std::string_view name, std::size_t payloadSize,
                                   bool create, bool mapPayload, const Initializer* init, bool* existed) {
  Close();
  if (KernelObjectBaseName(name).empty()) return kErrorInvalidParameter;
  const std::string shmName = KernelObjectShmName(kind, name);
  // Each retry follows a race: the create lost to another creator, or the file was unlinked after
  // it was opened. After kMaxOpenAttempts the result is kErrorBusy.
  for (int attempt = 0; attempt < kMaxOpenAttempts; ++attempt) {
    // Open first, create only when missing: a sticky /dev/shm may refuse
    // O_CREAT on another user's existing file.
    int fd = shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
      if (errno != ENOENT) return WinErrorFromErrno(errno);
      if (!create) return kErrorFileNotFound;
      // O_EXCL lets exactly one racing creator win; the others see EEXIST and start over with a
      // plain open.
      fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return WinErrorFromErrno(errno);
      }
      if (const uint32_t error = ApplyAccess(fd); error != kErrorSuccess) {
        shm_unlink(shmName.c_str());
        close(fd);
        return error;
      }
    }

    // The lock is held until this iteration returns, so the link check, the header read, any
    // re-initialization and the holder update form one step against other openers and closers.
    FileLock lock(fd);
    struct stat status {};
    if (fstat(fd, &status) != 0) {
      const int error = errno;
      close(fd);
      return WinErrorFromErrno(error);
    }
    // A zero link count means Close unlinked the name after our shm_open; the name may now belong
    // to a new file, so the loop opens again.
    if (status.st_nlink == 0) {  // its last holder removed it meanwhile
      close(fd);
      continue;
    }

    Header* header = nullptr;
    bool live = false;
    if (static_cast<std::size_t>(status.st_size) >= kPayloadOffset) {
      header = static_cast<Header*>(MapShared(fd, kPayloadOffset));
      if (header == nullptr) {
        const int error = errno;
        close(fd);
        return WinErrorFromErrno(error);
      }
      // Without the magic the creator stopped before finishing, so the holder table is not
      // trusted.
      if (header->magic.load(std::memory_order_acquire) == kMagic) {
        PurgeDeadHolders(header);
        live = header->holderCount > 0;
      }
    }

    if (!live) {
      // Nobody alive holds it: a leftover of a crash or a creator that died
      // half-way. For an open that means "no such object"; a create starts
      // it afresh.
      if (header != nullptr) munmap(header, kPayloadOffset);
      if (!create) {
        shm_unlink(shmName.c_str());
        close(fd);
        return kErrorFileNotFound;
      }
      // Truncating to zero first discards stale header and payload bytes, so the object restarts
      // zero-filled before init runs.
      if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(kPayloadOffset + payloadSize)) != 0) {
        const int error = errno;
        close(fd);
        return WinErrorFromErrno(error);
      }
      void* mapping = MapShared(fd, kPayloadOffset + payloadSize);
      if (mapping == nullptr) {
        const int error = errno;
        close(fd);
        return WinErrorFromErrno(error);
      }
      header = static_cast<Header*>(mapping);
      header->holderCount = 0;
      header->payloadSize = payloadSize;
      if (init != nullptr && *init) (*init)(static_cast<char*>(mapping) + kPayloadOffset, payloadSize);
      header->magic.store(kMagic, std::memory_order_release);
      // The full mapping used for initializing is swapped for a header-only one, so the common
      // path below maps the final length just once.
      munmap(mapping, kPayloadOffset + payloadSize);
      header = static_cast<Header*>(MapShared(fd, kPayloadOffset));
      if (header == nullptr) {
        const int error = errno;
        close(fd);
        return WinErrorFromErrno(error);
      }
      if (existed != nullptr) *existed = false;
    } else if (existed != nullptr) {
      *existed = true;
    }

    // The size comes from the header, so an opener gets the creator's size whatever it passed;
    // e.g. OpenExisting passes 0 yet maps the stored size.
    const std::size_t actualSize = header->payloadSize;
    munmap(header, kPayloadOffset);
    const std::size_t length = mapPayload ? kPayloadOffset + actualSize : kPayloadOffset;
    void* mapping = MapShared(fd, length);
    if (mapping == nullptr) {
      const int error = errno;
      close(fd);
      return WinErrorFromErrno(error);
    }
    // Registering while the lock is still held keeps a concurrent Close from unlinking the name
    // between the liveness check and this entry.
    if (!AddHolder(static_cast<Header*>(mapping), getpid())) {
      munmap(mapping, length);
      close(fd);
      return kErrorNotEnoughMemory;
    }
    m_shmName = shmName;
    m_fd = fd;
    m_mapping = mapping;
    m_mappedLength = length;
    m_payloadSize = actualSize;
    m_payloadMapped = mapPayload;
    m_holderPid = getpid();
    return kErrorSuccess;
  }
  return kErrorBusy;
}

void KernelObjectSegment::Close() {
  if (m_mapping == nullptr) return;
  // A child that inherited the mapping through fork() was never registered.
  if (m_fd >= 0 && m_holderPid == getpid()) {
    FileLock lock(m_fd);
    auto* header = static_cast<Header*>(m_mapping);
    RemoveHolder(header, m_holderPid);
    PurgeDeadHolders(header);
    struct stat status {};
    // Unlink failing (another user's file in sticky /dev/shm) is harmless:
    // with no holders left, the next creator starts the object afresh.
    if (header->holderCount == 0 && fstat(m_fd, &status) == 0 && status.st_nlink > 0) {
      shm_unlink(m_shmName.c_str());
    }
  }
  munmap(m_mapping, m_mappedLength);
  if (m_fd >= 0) close(m_fd);
  m_shmName.clear();
  m_fd = -1;
  m_mapping = nullptr;
  m_mappedLength = 0;
  m_payloadSize = 0;
  m_payloadMapped = false;
  m_holderPid = 0;
}

void RemoveAbandonedKernelObject(KernelObjectKind kind, std::string_view name) {
  // Opening an abandoned object removes it; opening a held one only joins
  // its holders until the close below.
  KernelObjectSegment segment;
  // Any error from the open is ignored; when it succeeds, the destructor's Close drops the holder
  // entry again.
  segment.OpenExisting(kind, name, false);
}

}  // namespace platform
