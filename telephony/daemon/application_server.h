#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "telephony/daemon/client_session.h"
#include "telephony/daemon/peer_access.h"
#include "telephony/line_runtime.h"

// telephonyd's socket: accepts application processes on the Unix domain
// socket below the system root (mode 0660, in the allowed group when one is
// set), checks each peer's credentials, refuses the others with a Refused
// frame that tells why, and runs a ClientSession for each one it serves.
// When descriptors run out, it first frees those of ended sessions, then
// takes the waiting connection on a spare descriptor kept for this and
// refuses it, so that accepting never spins; once descriptors are free
// again new applications are served.
// Listen, Start and Stop are called by the owner's thread; the rest from any.
namespace telephonyd {

class ApplicationServer {
 public:
  // How long accepting rests when descriptors ran out and nothing could be done.
  static constexpr int kExhaustedPauseMs = 200;

  ApplicationServer(std::shared_ptr<telephony::Runtime> runtime, PeerAccess access,
                    std::optional<gid_t> socketGroup);
  // Stops as Stop does.
  ~ApplicationServer();
  ApplicationServer(const ApplicationServer&) = delete;
  ApplicationServer& operator=(const ApplicationServer&) = delete;

  // Makes the socket; false with the reason in `*error` (another daemon
  // serves the root already, or the socket cannot be made).
  bool Listen(std::string* error);
  // Starts accepting on a thread of its own.
  void Start();
  // Stops accepting, ends every session (their applications are shut down
  // in the runtime, their lines closed) and removes the socket.
  void Stop();

  // Applications attached through all sessions.
  uint32_t ApplicationCount();
  // Hands a provider dialog to the session of `app`; false when none has it.
  bool SendDialog(HLINEAPP app, const telephony::Runtime::HostedDialog& dialog);

 private:
  void Accept();
  void Serve(int fd);
  // Descriptors ran out while accepting: makes room or refuses the waiting
  // connection; false when neither was possible (the caller pauses).
  bool OnDescriptorsExhausted();
  // Ends and forgets the sessions whose peer has gone (their descriptors
  // close); how many there were.
  size_t ReapEndedSessions();
  // Waits `pause` unless stopping; false when stopping.
  bool PauseUnlessStopping(int pauseMs);

  std::shared_ptr<telephony::Runtime> m_runtime;
  PeerAccess m_access;
  std::optional<gid_t> m_socketGroup;
  int m_listenFd = -1;
  int m_stopFd = -1;  // eventfd that ends the accept loop
  int m_spareFd = -1;  // held back for refusing a connection when descriptors run out
  bool m_exhausted = false;  // in a burst of exhaustion (logged once per burst); acceptor only
  std::thread m_acceptor;
  std::mutex m_mutex;  // guards m_sessions
  std::vector<std::shared_ptr<ClientSession>> m_sessions;
};

}  // namespace telephonyd
