#include "telephony/daemon/client_session.h"

#include <sys/socket.h>
#include <unistd.h>

#include "common/trace_log.h"
#include "telephony/telephony_socket.h"
#include "telephony/wire_protocol.h"

namespace telephonyd {

using telephony::wire::FrameReader;
using telephony::wire::FrameWriter;
using telephony::wire::Kind;

ClientSession::ClientSession(int fd, std::shared_ptr<telephony::Runtime> runtime,
                             ApplicationCounter countApplications)
    : m_fd(fd), m_runtime(std::move(runtime)), m_countApplications(std::move(countApplications)) {}

ClientSession::~ClientSession() {
  Close();
  Join();
  ::close(m_fd);
}

void ClientSession::Start() {
  m_writer = std::thread([self = shared_from_this()] { self->WriteFrames(); });
  m_reader = std::thread([this] { ReadFrames(); });
}

void ClientSession::Close() {
  ::shutdown(m_fd, SHUT_RDWR);
}

void ClientSession::Join() {
  if (m_reader.joinable()) {
    m_reader.join();
  }
}

bool ClientSession::Ended() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ended;
}

bool ClientSession::Queue(std::vector<uint8_t> frame) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closing) {
    return false;
  }
  if (m_outBytes + frame.size() > kMaxQueuedBytes) {
    TraceStream(WARNING) << "telephonyd: an application does not read its messages; dropping it" << std::endl;
    ::shutdown(m_fd, SHUT_RDWR);
    return false;
  }
  m_outBytes += frame.size();
  m_out.push_back(std::move(frame));
  m_outChanged.notify_one();
  return true;
}

void ClientSession::WriteFrames() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_outChanged.wait(lock, [this] { return m_closing || !m_out.empty(); });
    if (m_out.empty()) {
      return;  // closing, all sent
    }
    std::vector<uint8_t> frame = std::move(m_out.front());
    m_out.pop_front();
    m_outBytes -= frame.size();
    m_outDrained.notify_all();
    lock.unlock();
    const bool sent = telephony::SendAll(m_fd, frame);
    lock.lock();
    if (!sent) {
      ::shutdown(m_fd, SHUT_RDWR);
      m_out.clear();
      m_outBytes = 0;
      if (m_closing) return;
    }
  }
}

void ClientSession::ReadFrames() {
  telephony::FrameInput input(m_fd);
  std::vector<uint8_t> body;
  while (input.Read(&body) == telephony::FrameInput::Result::Frame) {
    FrameReader reader(body.data(), body.size());
    if (!reader.ok()) {
      break;
    }
    if (reader.kind() == static_cast<uint8_t>(Kind::DialogDone)) {
      uint32_t id = 0;
      if (!reader.U32(&id) || !reader.AtEnd()) break;
      OnDialogDone(id);
      continue;
    }
    if (reader.kind() != static_cast<uint8_t>(Kind::Request)) {
      break;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // A peer that sends faster than its requests are carried out waits.
    m_workChanged.wait(lock, [this] { return m_requests.size() < kMaxQueuedRequests; });
    m_requests.push_back(std::move(body));
    if (m_idleWorkers == 0 && m_workers.size() < kMaxWorkers) {
      m_workers.emplace_back([this] { Work(); });
      ++m_idleWorkers;
    }
    m_workChanged.notify_all();
  }
  EndSession();
}

void ClientSession::Work() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_workChanged.wait(lock, [this] { return m_closing || !m_requests.empty(); });
    if (m_requests.empty()) {
      return;
    }
    std::vector<uint8_t> body = std::move(m_requests.front());
    m_requests.pop_front();
    --m_idleWorkers;
    m_workChanged.notify_all();  // room for the reader
    lock.unlock();
    FrameReader reader(body.data(), body.size());
    std::vector<uint8_t> reply = HandleRequest(*this, reader, m_countApplications);
    if (reply.empty()) {
      TraceStream(WARNING) << "telephonyd: a malformed request; dropping the application" << std::endl;
      Close();
    } else {
      Queue(std::move(reply));
    }
    lock.lock();
    ++m_idleWorkers;
  }
}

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
  forwarder.join();  // it ends as the runtime closed the application's queue
}

size_t ClientSession::AppCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_apps.size();
}

void ClientSession::ForwardMessages(HLINEAPP app) {
  LINEMESSAGE message{};
  while (m_runtime->GetMessage(app, &message, INFINITE) == 0) {
    if (WaitForRoom()) {
      Queue(telephony::wire::EncodeMessage({app, message}));
    }
  }
}

bool ClientSession::WaitForRoom() {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_outDrained.wait_for(lock, kStallLimit, [this] { return m_closing || m_outBytes < kMessageHighWater; })) {
    return !m_closing;
  }
  TraceStream(WARNING) << "telephonyd: an application does not read its messages; dropping it" << std::endl;
  ::shutdown(m_fd, SHUT_RDWR);
  return false;
}

bool ClientSession::SendDialog(const telephony::Runtime::HostedDialog& dialog) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closing) return false;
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
  m_runtime->EndDialog(id);
}

void ClientSession::EndSession() {
  ::shutdown(m_fd, SHUT_RDWR);
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closing = true;
    m_workChanged.notify_all();
    m_outDrained.notify_all();
    workers.swap(m_workers);
  }
  for (std::thread& worker : workers) {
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
    telephony::Runtime::Shutdown(app);
    RemoveApp(app);
  }
  for (uint32_t id : dialogs) {
    m_runtime->EndDialog(id);
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outChanged.notify_all();
  }
  m_writer.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ended = true;
}

}  // namespace telephonyd
