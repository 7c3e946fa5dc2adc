#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "telephony/daemon/request_handler.h"
#include "telephony/line_runtime.h"

// One application process connected to telephonyd: its applications (each
// a runtime application of the daemon's runtime), the frames going out to
// it and the requests it has in flight.
//
// Threads: a reader takes the peer's frames in order and hands requests to
// a few request threads (made as they are needed, at most kMaxWorkers), so
// a provider that blocks holds up only the requests that wait for it; one
// message thread per application forwards its runtime messages; one writer
// sends what is queued. Messages wait while more than kMessageHighWater
// bytes are unsent (the runtime keeps them meanwhile, as it would for an
// application that reads slowly); a peer that does not read for
// kStallLimit, or lets kMaxQueuedBytes pile up, has its connection closed. When the
// connection ends (peer gone, malformed frame, Close), the reader shuts the
// session's applications down, which closes their lines and calls in the
// runtime, and ends every thread of the session.
namespace telephonyd {

class ClientSession : public std::enable_shared_from_this<ClientSession> {
 public:
  static constexpr size_t kMaxWorkers = 8;
  static constexpr size_t kMaxQueuedRequests = 64;
  static constexpr size_t kMaxQueuedBytes = 8u << 20;
  static constexpr size_t kMessageHighWater = 256u << 10;
  static constexpr std::chrono::seconds kStallLimit{10};

  // Takes `fd`. `countApplications` answers status requests.
  ClientSession(int fd, std::shared_ptr<telephony::Runtime> runtime, ApplicationCounter countApplications);
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  void Start();
  // Ends the connection; the reader then cleans up. Any thread.
  void Close();
  // Waits for the reader's end (after Close or the peer's).
  void Join();
  bool Ended() const;

  // Queues a frame for the peer; false (and the connection closing) when
  // it is gone or too far behind.
  bool Queue(std::vector<uint8_t> frame);

  // The session's applications. Add starts forwarding the application's
  // messages; Remove is called after the runtime shut it down.
  bool OwnsApp(HLINEAPP app);
  void AddApp(HLINEAPP app);
  void RemoveApp(HLINEAPP app);
  size_t AppCount();

  // Provider dialogs handed to the peer, freed when it is done or gone.
  bool SendDialog(const telephony::Runtime::HostedDialog& dialog);

  telephony::Runtime& runtime() { return *m_runtime; }

 private:
  void ReadFrames();
  void Work();
  void WriteFrames();
  void ForwardMessages(HLINEAPP app);
  // Waits until the peer has read enough to take more messages; false
  // (connection closing) when it stalls or the session ends.
  bool WaitForRoom();
  void OnDialogDone(uint32_t id);
  void EndSession();

  int m_fd;
  std::shared_ptr<telephony::Runtime> m_runtime;
  ApplicationCounter m_countApplications;
  std::thread m_reader;
  std::thread m_writer;

  mutable std::mutex m_mutex;  // guards everything below
  std::condition_variable m_workChanged;
  std::condition_variable m_outChanged;
  std::condition_variable m_outDrained;  // the writer sent a frame
  std::deque<std::vector<uint8_t>> m_requests;  // bodies waiting for a request thread
  std::vector<std::thread> m_workers;
  size_t m_idleWorkers = 0;
  std::deque<std::vector<uint8_t>> m_out;  // frames waiting for the writer
  size_t m_outBytes = 0;
  std::map<HLINEAPP, std::thread> m_apps;  // application -> its message thread
  std::set<uint32_t> m_dialogs;            // dialog instances the peer runs
  bool m_closing = false;
  bool m_ended = false;
};

}  // namespace telephonyd
