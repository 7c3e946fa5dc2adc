/*
 * Holds an exclusive flock on telephony.lock beside the registry database for the object's
 * lifetime. Construction blocks until other holders release it.
 */
#include "telephony/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/trace_log.h"
#include "platform/folder_creation.h"
#include "platform/system_root.h"

namespace telephony {

StoreLock::StoreLock() {
  const std::filesystem::path path = platform::RegistryDatabasePath().parent_path() / "telephony.lock";
  platform::CreateFolders(path.parent_path());
  m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (m_fd < 0) {
    TraceStream(WARNING) << "StoreLock: cannot open " << path.string() << std::endl;
    return;
  }
  // A signal interrupting flock is retried. Any other failure leaves the object holding no lock.
  while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

StoreLock::~StoreLock() {
  if (m_fd >= 0) {
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
  }
}

}  // namespace telephony
