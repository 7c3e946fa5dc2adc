/*
 * Carries one connected process through a set of threads that share m_mutex: request threads take
 * turns reading frames and carry out what they read, a writer drains the outgoing queue, one
 * forwarding thread serves each application, and a supervisor waits for the end. Replies and
 * messages enter through Queue, which sends directly when nothing is pending and otherwise leaves
 * the frame for the writer. A failed read sets m_readEnd. The supervisor then runs EndSession,
 * which marks closing, joins the request threads, shuts down the applications and dialogs left
 * open, lets the writer finish and sets m_ended for the server to reap.
 */
#include "telephony/daemon/client_session.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/trace_log.h"
#include "telephony/wire_protocol.h"

namespace telephonyd {

using telephony::wire::FrameReader;
using telephony::wire::FrameWriter;
using telephony::wire::Kind;

ClientSession::ClientSession(int fd, std::shared_ptr<telephony::Runtime> runtime,
                             ApplicationCounter countApplications)
    : m_fd(fd), m_runtime(std::move(runtime)), m_countApplications(std::move(countApplications)), m_input(fd) {}

// Close makes a blocked read return, so Join can finish; the descriptor is closed only after the
// threads that use it have stopped.
ClientSession::~ClientSession() {
  Close();
  Join();
  ::close(m_fd);
}

void ClientSession::Start() {
  m_writer = std::thread([this] { WriteFrames(); });
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Added under the lock because running request threads also append to m_workers.
    m_workers.emplace_back([this] { Work(); });
  }
  m_supervisor = std::thread([this] { Supervise(); });
}

// shutdown rather than close keeps the descriptor number valid for the other threads while their
// reads and sends fail, which starts cleanup.
void ClientSession::Close() {
  ::shutdown(m_fd, SHUT_RDWR);
}

// Only the supervisor is joined; EndSession, on that thread, joins every other thread of the
// session.
void ClientSession::Join() {
  if (m_supervisor.joinable()) {
    m_supervisor.join();
  }
}

bool ClientSession::Ended() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ended;
}

// ---- Reading and carrying out --------------------------------------------------

void ClientSession::Work() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    ++m_idleWorkers;
    // m_idleWorkers counts the threads waiting here, so the one that read a frame knows whether to
    // wake one or make one.
    m_turnFree.wait(lock, [this] { return m_readEnd || !m_reading; });
    --m_idleWorkers;
    if (m_readEnd) {
      return;
    }
    m_reading = true;
    lock.unlock();
    std::vector<uint8_t> body;
    // The read runs without the lock; any result other than a whole frame ends reading for the
    // whole session.
    const bool got = m_input.Read(&body) == telephony::FrameInput::Result::Frame;
    lock.lock();
    m_reading = false;
    if (!got) {
      m_readEnd = true;
      // Waking the idle threads lets them see m_readEnd and exit; the supervisor is woken to clean
      // up.
      m_turnFree.notify_all();
      m_readingEnded.notify_all();
      return;
    }
    // The next frame is read meanwhile by another thread.
    if (m_idleWorkers > 0) {
      m_turnFree.notify_one();
    } else if (m_workers.size() < kMaxWorkers) {
      // With kMaxWorkers threads all busy, nobody reads: a ninth frame stays in the socket until
      // one request finishes and its thread comes back here.
      m_workers.emplace_back([this] { Work(); });
    }
    lock.unlock();
    if (!Handle(body)) {
      TraceStream(WARNING) << "telephonyd: a malformed frame; dropping the application" << std::endl;
      // The shutdown makes the next read fail, so the usual end-of-reading path cleans up.
      Close();
    }
    lock.lock();
  }
}

bool ClientSession::Handle(const std::vector<uint8_t>& body) {
  FrameReader reader(body.data(), body.size());
  if (!reader.ok()) {
    return false;
  }
  if (reader.kind() == static_cast<uint8_t>(Kind::DialogDone)) {
    uint32_t id = 0;
    // A DialogDone must hold exactly one U32 and nothing after it.
    if (!reader.U32(&id) || !reader.AtEnd()) return false;
    OnDialogDone(id);
    return true;
  }
  if (reader.kind() != static_cast<uint8_t>(Kind::Request)) {
    return false;
  }
  std::vector<uint8_t> reply = HandleRequest(*this, reader, m_countApplications);
  // An empty reply marks the request as malformed.
  if (reply.empty()) {
    return false;
  }
  Queue(std::move(reply));
  return true;
}

void ClientSession::Supervise() {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_readingEnded.wait(lock, [this] { return m_readEnd; });
  }
  // Cleanup runs on this thread, so the request thread that saw the end can itself be joined.
  EndSession();
}

// ---- Writing ---------------------------------------------------------------------

bool ClientSession::Queue(std::vector<uint8_t> frame) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_closing) {
    return false;
  }
  // Only bytes already queued are counted: with 8 MiB less 100 bytes waiting, a 200-byte frame
  // drops the peer.
  if (m_outBytes + frame.size() > kMaxQueuedBytes) {
    TraceStream(WARNING) << "telephonyd: an application does not read what it is sent; dropping it" << std::endl;
    ::shutdown(m_fd, SHUT_RDWR);
    return false;
  }
  // Sending directly only when nothing waits and no write is in progress keeps frames in order.
  if (m_out.empty() && !m_writing) {
    // Nothing waits before it: out at once, as far as the socket takes it.
    m_writing = true;
    lock.unlock();
    ssize_t sent = 0;
    do {
      // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE; MSG_DONTWAIT keeps the caller
      // from blocking.
      sent = ::send(m_fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    const int error = errno;
    lock.lock();
    m_writing = false;
    // The writer waited while m_writing was set, so it is woken for what came in meanwhile.
    if (!m_out.empty() || m_closing) {
      m_outChanged.notify_one();  // what was queued meanwhile is the writer's
    }
    if (sent == static_cast<ssize_t>(frame.size())) {
      return true;
    }
    if (sent < 0 && error != EAGAIN && error != EWOULDBLOCK) {
      ::shutdown(m_fd, SHUT_RDWR);
      return false;
    }
    // The rest goes first, before anything queued meanwhile.
    frame.erase(frame.begin(), frame.begin() + std::max<ssize_t>(sent, 0));
    m_outBytes += frame.size();
    m_out.push_front(std::move(frame));
    m_outChanged.notify_one();
    return true;
  }
  m_outBytes += frame.size();
  m_out.push_back(std::move(frame));
  m_outChanged.notify_one();
  return true;
}

void ClientSession::WriteFrames() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    // Waiting for m_writing to clear keeps a direct send and the writer from interleaving their
    // bytes.
    m_outChanged.wait(lock, [this] { return !m_writing && (m_closing || !m_out.empty()); });
    if (m_out.empty()) {
      return;  // closing, all sent
    }
    std::vector<uint8_t> frame = std::move(m_out.front());
    m_out.pop_front();
    // Bytes leave the count as soon as a frame is taken, so WaitForRoom can see room before the
    // send completes.
    m_outBytes -= frame.size();
    m_writing = true;
    lock.unlock();
    const bool sent = telephony::SendAll(m_fd, frame);
    lock.lock();
    m_writing = false;
    m_outDrained.notify_all();
    if (!sent) {
      ::shutdown(m_fd, SHUT_RDWR);
      m_outBytes = 0;
      // After a failed send nothing else can reach the peer, so the rest of the queue is dropped.
      m_out.clear();
    }
  }
}

bool ClientSession::WaitForRoom() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // For example, with 300 KiB unsent and a peer that reads nothing for ten seconds, the wait times
  // out and the peer is dropped.
  if (m_outDrained.wait_for(lock, kStallLimit, [this] { return m_closing || m_outBytes < kMessageHighWater; })) {
    return !m_closing;
  }
  TraceStream(WARNING) << "telephonyd: an application does not read its messages; dropping it" << std::endl;
  ::shutdown(m_fd, SHUT_RDWR);
  return false;
}

// ---- Applications and dialogs ------------------------------------------------------

bool ClientSession::OwnsApp(HLINEAPP app) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_apps.count(app) != 0;
}

void ClientSession::AddApp(HLINEAPP app) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_apps[app] = std::thread([this, app] { ForwardMessages(app); });
}

void ClientSession::RemoveApp(HLINEAPP app) {
  std::thread forwarder;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_apps.find(app);
    if (it == m_apps.end()) return;
    forwarder = std::move(it->second);
    m_apps.erase(it);
  }
  // Joined outside the lock because the forwarder's Queue and WaitForRoom take m_mutex.
  forwarder.join();  // it ends as the runtime closed the application's queue
}

size_t ClientSession::AppCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_apps.size();
}

void ClientSession::ForwardMessages(HLINEAPP app) {
  LINEMESSAGE message{};
  while (m_runtime->GetMessage(app, &message, INFINITE) == 0) {
    // A message refused here is dropped, and the loop keeps draining until GetMessage fails.
    if (WaitForRoom()) {
      Queue(telephony::wire::EncodeMessage({app, message}));
    }
  }
}

bool ClientSession::SendDialog(const telephony::Runtime::HostedDialog& dialog) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closing) return false;
    // Recorded before sending so EndSession ends the dialog even if the peer never answers or the
    // send fails.
    m_dialogs.insert(dialog.id);
  }
  return Queue(FrameWriter(static_cast<uint8_t>(Kind::Dialog), 0)
                   .U32(dialog.id)
                   .Text(dialog.providerFile)
                   .Text(dialog.uiLibrary)
                   .Blob(dialog.data.data(), dialog.data.size())
                   .Bytes());
}

void ClientSession::OnDialogDone(uint32_t id) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_dialogs.erase(id) == 0) return;  // not one of this peer's
  }
  // EndDialog runs without the session lock.
  m_runtime->EndDialog(id);
}

// ---- The end ----------------------------------------------------------------------

void ClientSession::EndSession() {
  ::shutdown(m_fd, SHUT_RDWR);
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Closing makes Queue refuse new frames and WaitForRoom return at once, so forwarders cannot
    // wait out kStallLimit.
    m_closing = true;
    m_outDrained.notify_all();
    workers.swap(m_workers);  // no thread is added once reading has ended
  }
  for (std::thread& worker : workers) {
    // With every request thread joined, no request can add an application or dialog while the rest
    // are collected.
    worker.join();
  }
  // What the application left open closes as if it had shut down.
  std::vector<HLINEAPP> apps;
  std::set<uint32_t> dialogs;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [app, thread] : m_apps) apps.push_back(app);
    dialogs.swap(m_dialogs);
  }
  for (HLINEAPP app : apps) {
    // Shutting the application down closes its message queue, which ends the forwarder's
    // GetMessage loop, so RemoveApp's join returns.
    telephony::Runtime::Shutdown(app);
    RemoveApp(app);
  }
  for (uint32_t id : dialogs) {
    m_runtime->EndDialog(id);
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The writer wakes to find m_closing set and stops once the queue is empty.
    m_outChanged.notify_all();
  }
  m_writer.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  // Set last, so the server sees Ended only after all other threads have finished; the supervisor
  // returns right after, so Join waits only briefly.
  m_ended = true;
}

}  // namespace telephonyd
