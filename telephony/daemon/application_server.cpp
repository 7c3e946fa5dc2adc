/*
 * Runs telephonyd's listening side: Listen creates the Unix socket after checking for a live
 * daemon, Start launches the acceptor thread, and Stop wakes that thread through an eventfd before
 * closing every session and removing the socket. The acceptor waits on the listening socket and
 * the stop eventfd together. It passes each accepted descriptor to Serve, which checks credentials
 * and starts a ClientSession. When descriptors run out, it reaps ended sessions, spends a spare
 * /dev/null descriptor to refuse one waiting peer, or pauses. m_sessions is also reached from
 * other threads through ApplicationCount and SendDialog, so every access holds m_mutex.
 */
#include "telephony/daemon/application_server.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "common/trace_log.h"
#include "telephony/telephony_socket.h"
#include "telephony/wire_protocol.h"

namespace telephonyd {

ApplicationServer::ApplicationServer(std::shared_ptr<telephony::Runtime> runtime, PeerAccess access,
                                     std::optional<gid_t> socketGroup)
    : m_runtime(std::move(runtime)), m_access(access), m_socketGroup(socketGroup) {}

ApplicationServer::~ApplicationServer() {
  Stop();
}

bool ApplicationServer::Listen(std::string* error) {
  const std::filesystem::path path = telephony::TelephonySocketPath();
  std::error_code ignored;
  // The error is ignored here; if the directory is still missing, bind below fails and reports
  // errno.
  std::filesystem::create_directories(path.parent_path(), ignored);
  // A socket left by a daemon that died is removed; one that answers is another daemon's.
  const int probe = telephony::ConnectTelephonySocket();
  if (probe >= 0) {
    ::close(probe);
    *error = "another telephonyd serves " + path.string();
    return false;
  }
  ::unlink(path.c_str());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // sun_path must also hold the terminating NUL, so with Linux's 108 bytes a path of 107
  // characters fits and one of 108 is refused.
  if (text.size() >= sizeof(address.sun_path)) {
    *error = "the socket path is too long: " + text;
    return false;
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Made without access for others from the start, then given its group.
  const mode_t previous = ::umask(0117);
  const bool bound = m_listenFd >= 0 && ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::umask(previous);
  // An owner of -1 leaves the owner as it is; only the group changes.
  if (!bound || ::chmod(text.c_str(), 0660) != 0 ||
      (m_socketGroup && ::chown(text.c_str(), static_cast<uid_t>(-1), *m_socketGroup) != 0) ||
      ::listen(m_listenFd, SOMAXCONN) != 0) {
    *error = "cannot serve on " + text + ": " + std::strerror(errno);
    if (m_listenFd >= 0) ::close(m_listenFd);
    m_listenFd = -1;
    return false;
  }
  m_stopFd = ::eventfd(0, EFD_CLOEXEC);
  m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The listening socket stays open on this path; Stop, which the destructor also runs, closes it
  // and removes the socket file.
  if (m_stopFd < 0 || m_spareFd < 0) {
    *error = std::string("cannot serve: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void ApplicationServer::Start() {
  m_acceptor = std::thread([this] { Accept(); });
}

void ApplicationServer::Accept() {
  for (;;) {
    // Rebuilt on each pass because poll overwrites revents.
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      TraceStream(ERROR) << "telephonyd: waiting for applications failed: " << std::strerror(errno) << std::endl;
      return;
    }
    // A stop request wins even when a connection is also waiting.
    if (fds[1].revents != 0) {
      return;
    }
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      if (m_exhausted) {
        TraceStream(INFO) << "telephonyd: descriptors are free again; serving applications" << std::endl;
        m_exhausted = false;
      }
      Serve(fd);
      continue;
    }
    const int error = errno;
    if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
      if (!m_exhausted) {
        TraceStream(WARNING) << "telephonyd: cannot take more applications: " << std::strerror(error) << std::endl;
        m_exhausted = true;
      }
      // Without room made or a connection refused, the waiting one would
      // wake this loop again at once: a pause keeps it from spinning.
      const bool handled = (error == EMFILE || error == ENFILE) && OnDescriptorsExhausted();
      // A false pause result means the stop eventfd fired, so the loop ends.
      if (!handled && !PauseUnlessStopping(kExhaustedPauseMs)) {
        return;
      }
    }
    // Anything else: the peer gave up meanwhile, or a signal came.
  }
}

bool ApplicationServer::OnDescriptorsExhausted() {
  // Reaped sessions give up their sockets, so true lets the loop retry accept at once without
  // refusing anyone.
  if (ReapEndedSessions() > 0) {
    return true;
  }
  // The spare is missing after an earlier reopen failed; it is tried again and the caller pauses.
  if (m_spareFd < 0) {
    m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return false;
  }
  ::close(m_spareFd);
  m_spareFd = -1;
  const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) {
    telephony::SendAll(fd, telephony::wire::FrameWriter(static_cast<uint8_t>(telephony::wire::Kind::Refused), 0)
                               .Text("telephonyd has no descriptors left; try again later")
                               .Bytes());
    ::close(fd);
  }
  m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // True only when a peer was refused and the spare is back. If another thread took the freed
  // slot, accept4 fails, fd is -1, and the caller pauses kExhaustedPauseMs.
  return fd >= 0 && m_spareFd >= 0;
}

size_t ApplicationServer::ReapEndedSessions() {
  std::vector<std::shared_ptr<ClientSession>> ended;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
      if ((*it)->Ended()) {
        ended.push_back(*it);
        it = m_sessions.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined outside m_mutex so ApplicationCount and SendDialog are not held up; dropping these
  // references at return may run each session's destructor, which closes its socket.
  for (auto& done : ended) done->Join();
  return ended.size();
}

bool ApplicationServer::PauseUnlessStopping(int pauseMs) {
  pollfd stop = {m_stopFd, POLLIN, 0};
  // EINTR restarts the wait with the full pause; any other poll error counts as not stopping.
  while (::poll(&stop, 1, pauseMs) < 0) {
    if (errno != EINTR) return true;
  }
  // Zero revents means the timeout ran out before the eventfd was signalled.
  return stop.revents == 0;
}

void ApplicationServer::Serve(int fd) {
  std::string why;
  if (!m_access.Check(fd, &why)) {
    TraceStream(WARNING) << "telephonyd: refused an application: " << why << std::endl;
    telephony::SendAll(
        fd, telephony::wire::FrameWriter(static_cast<uint8_t>(telephony::wire::Kind::Refused), 0).Text(why).Bytes());
    ::close(fd);
    return;
  }
  // Sessions whose peer has gone are reaped as new ones come.
  ReapEndedSessions();
  // The counter calls back into this server, so sessions must end before it does; Stop joins them.
  auto session = std::make_shared<ClientSession>(fd, m_runtime, [this] { return ApplicationCount(); });
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions.push_back(session);
  }
  session->Start();
}

void ApplicationServer::Stop() {
  if (m_acceptor.joinable()) {
    const uint64_t one = 1;
    // Writing 1 makes the eventfd readable and wakes the acceptor's poll. Stop without Start skips
    // this, and a second Stop finds every descriptor already at -1.
    if (::write(m_stopFd, &one, sizeof(one)) != sizeof(one)) {
      TraceStream(ERROR) << "telephonyd: cannot stop accepting" << std::endl;
    }
    m_acceptor.join();
  }
  std::vector<std::shared_ptr<ClientSession>> sessions;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Taken out under the lock, then closed and joined without it, because a session's request
    // threads can still be inside ApplicationCount, which takes m_mutex.
    sessions.swap(m_sessions);
  }
  // All are shut down first so they wind down side by side, then joined.
  for (auto& session : sessions) session->Close();
  for (auto& session : sessions) session->Join();
  if (m_listenFd >= 0) {
    ::close(m_listenFd);
    ::unlink(telephony::TelephonySocketPath().c_str());
    m_listenFd = -1;
  }
  if (m_stopFd >= 0) {
    ::close(m_stopFd);
    m_stopFd = -1;
  }
  if (m_spareFd >= 0) {
    ::close(m_spareFd);
    m_spareFd = -1;
  }
}

uint32_t ApplicationServer::ApplicationCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  uint32_t count = 0;
  // Each AppCount takes that session's own mutex while the server's is held.
  for (auto& session : m_sessions) count += static_cast<uint32_t>(session->AppCount());
  return count;
}

bool ApplicationServer::SendDialog(HLINEAPP app, const telephony::Runtime::HostedDialog& dialog) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& session : m_sessions) {
    if (session->OwnsApp(app)) return session->SendDialog(dialog);
  }
  return false;
}

}  // namespace telephonyd
