#pragma once

// Serialises changes to the telephony settings (provider list, locations)
// across processes: a read-modify-write of several registry values holds it.
// Backed by an advisory lock on a file beside the registry database; blocks
// until the lock is free. Never hold it while calling provider code.
namespace telephony {

class StoreLock {
 public:
  StoreLock();
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int m_fd = -1;  // the lock file, -1 when it could not be opened (then no lock)
};

}  // namespace telephony
