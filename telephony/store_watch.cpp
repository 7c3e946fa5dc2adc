/*
 * Runs one thread that polls an inotify descriptor on the database's folder and an eventfd used to
 * stop it. Events only arm a settle timer. Once kSettleMs pass with no further event, the thread
 * stats the database and its -wal file and calls the callback only if that snapshot differs from
 * the last one. Start takes the first snapshot before the thread exists, and Stop signals and then
 * joins.
 */
#include "telephony/store_watch.h"

#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/trace_log.h"

namespace telephony {

namespace {

// Writes closer together than this are one change: a tool's transaction
// touches the database and its journal several times.
constexpr int kSettleMs = 100;

}  // namespace

StoreWatch::StoreWatch(std::filesystem::path database, Changed changed)
    : m_database(std::move(database)), m_changed(std::move(changed)) {}

StoreWatch::~StoreWatch() {
  Stop();
}

bool StoreWatch::Start() {
  m_inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  m_stopFd = ::eventfd(0, EFD_CLOEXEC);
  const std::string folder = m_database.parent_path().string();
  // Both descriptors are created before either is checked, so Stop closes whichever one succeeded.
  if (m_inotifyFd < 0 || m_stopFd < 0 ||
      ::inotify_add_watch(m_inotifyFd, folder.c_str(),
                          IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE) < 0) {
    TraceStream(WARNING) << "telephonyd: cannot watch " << folder << " for new lines and providers: "
                         << std::strerror(errno) << "; they are seen after a restart" << std::endl;
    Stop();
    return false;
  }
  // Taken before the thread starts, so the first settled burst is compared with the state at
  // start.
  m_version = Version();
  m_thread = std::thread([this] { Run(); });
  return true;
}

void StoreWatch::Stop() {
  if (m_thread.joinable()) {
    const uint64_t one = 1;
    // A nonzero eventfd counter makes it readable, which wakes poll even during its untimed wait.
    if (::write(m_stopFd, &one, sizeof(one)) != sizeof(one)) {
      TraceStream(ERROR) << "telephonyd: cannot stop the store watch" << std::endl;
    }
    m_thread.join();
  }
  if (m_inotifyFd >= 0) ::close(m_inotifyFd);
  if (m_stopFd >= 0) ::close(m_stopFd);
  m_inotifyFd = -1;
  m_stopFd = -1;
}

bool StoreWatch::IsStoreFile(const char* name) const {
  const std::string file = m_database.filename().string();
  // The database and its journals; the shared-memory index changes on reads too.
  return std::strncmp(name, file.c_str(), file.size()) == 0 && std::strstr(name, "-shm") == nullptr;
}

std::vector<int64_t> StoreWatch::Version() const {
  std::vector<int64_t> version;
  for (const std::string& file : {m_database.string(), m_database.string() + "-wal"}) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
      // A missing file gives three -1s, so a file appearing or disappearing changes the snapshot.
      version.insert(version.end(), {-1, -1, -1});
      continue;
    }
    version.insert(version.end(), {static_cast<int64_t>(status.st_size), static_cast<int64_t>(status.st_mtim.tv_sec),
                                   static_cast<int64_t>(status.st_mtim.tv_nsec)});
  }
  return version;
}

void StoreWatch::Run() {
  bool pending = false;  // a change seen, not yet at rest
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{m_inotifyFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    // Every new event restarts this wait, so a burst settles only after 100 ms without events.
    const int ready = ::poll(fds, 2, pending ? kSettleMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      TraceStream(ERROR) << "telephonyd: watching the store failed: " << std::strerror(errno) << std::endl;
      return;
    }
    // Checked before the events, so a burst still pending is dropped rather than reported during
    // shutdown.
    if (fds[1].revents != 0) {
      return;
    }
    if (ready == 0) {
      pending = false;
      std::vector<int64_t> version = Version();
      if (version != m_version) {
        m_version = std::move(version);
        m_changed();
      }
      continue;
    }
    const ssize_t got = ::read(m_inotifyFd, buffer, sizeof(buffer));
    // The descriptor is nonblocking: a read with nothing queued just returns to poll.
    if (got <= 0) {
      continue;
    }
    for (ssize_t offset = 0; offset < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      // A full queue lost events: treat it as a change.
      if ((event->mask & IN_Q_OVERFLOW) != 0 || (event->len > 0 && IsStoreFile(event->name))) {
        pending = true;
      }
      // Each record is the fixed header plus len bytes of the padded name.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace telephony
