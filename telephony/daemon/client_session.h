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
#include "telephony/telephony_socket.h"

// One application process connected to telephonyd: its applications (each
// a runtime application of the daemon's runtime), the frames going out to
// it and the requests it has in flight.
//
// Threads: a few request threads (made as they are needed, at most
// kMaxWorkers) take turns at reading: the one that read a frame lets the
// next one read and carries its request out itself, so a request is not
// handed between threads, and a provider that blocks holds up only the
// requests that wait for it (with every request thread busy, reading
// waits). One message thread per application forwards its runtime
// messages. Frames go out at once when nothing waits before them, else
// one writer thread sends them in order. Messages wait while more than kMessageHighWater
// bytes are unsent (the runtime keeps them meanwhile, as it would for an
// application that reads slowly); a peer that does not read for
// kStallLimit, or lets kMaxQueuedBytes pile up, has its connection closed. When the
// connection ends (peer gone, malformed frame, Close), the reader shuts the
// session's applications down, which closes their lines and calls in the
// runtime, and ends every thread of the session (a supervising thread
// waits for the end of reading and does this).
namespace telephonyd {

class ClientSession : public std::enable_shared_from_this<ClientSession> {
 public:
  static constexpr size_t kMaxWorkers = 8;
  // Applications one process may initialise (each has a message thread here).
  static constexpr size_t kMaxApps = 64;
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
  // Waits for the session's end (after Close or the peer's).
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
  void Supervise();
  // One request thread: reads when its turn comes, then carries out what it read.
  void Work();
  // Carries out one frame from the peer; false when it is malformed.
  bool Handle(const std::vector<uint8_t>& body);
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
  telephony::FrameInput m_input;  // read by the request thread whose turn it is
  std::thread m_supervisor;
  std::thread m_writer;

  mutable std::mutex m_mutex;  // guards everything below
  std::condition_variable m_turnFree;      // nobody reads, or reading has ended
  std::condition_variable m_readingEnded;  // for the supervisor
  std::condition_variable m_outChanged;
  std::condition_variable m_outDrained;  // a frame left the queue
  std::vector<std::thread> m_workers;
  size_t m_idleWorkers = 0;
  bool m_reading = false;  // a request thread has its turn at reading
  bool m_readEnd = false;  // the peer is gone or broke the framing
  bool m_writing = false;  // a frame is being written
  std::deque<std::vector<uint8_t>> m_out;  // frames waiting for the writer
  size_t m_outBytes = 0;
  std::map<HLINEAPP, std::thread> m_apps;  // application -> its message thread
  std::set<uint32_t> m_dialogs;            // dialog instances the peer runs
  bool m_closing = false;
  bool m_ended = false;
};

}  // namespace telephonyd
