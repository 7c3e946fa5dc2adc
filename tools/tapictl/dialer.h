#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "telephony/tapi_application.h"

// One telephony session of tapictl: the application handle, its open lines,
// the calls it knows and an event thread that prints every line and call
// event as it arrives ("event LINE_CALLSTATE call=3 state=..."). Commands
// run on the caller's thread and print "ok ..." or "error ...".
namespace tapictl {

class Dialer {
 public:
  Dialer() = default;
  // Shuts the session down (closes lines, ends the event thread).
  ~Dialer();
  Dialer(const Dialer&) = delete;
  Dialer& operator=(const Dialer&) = delete;

  // Initialises the telephony runtime; false (printed) on failure.
  bool Start();
  void Shutdown();

  bool ListLines();
  // Which host serves the session (embedded or server), its providers and
  // lines, and how many applications are attached to it.
  bool Status();
  // Opens `device` as owner and monitor, or with `monitorOnly` as monitor
  // only (it sees the calls of others and cannot act on them). A device
  // already open in this session is left as it is.
  bool Open(DWORD device, bool monitorOnly = false);
  bool Dial(DWORD device, const std::string& number);
  // Picks up a call alerting at `number` (empty: any) on the device's first address.
  bool Pickup(DWORD device, const std::string& number);
  // "answer", "accept", "drop", "hold", "unhold" on `call` (0: the latest call).
  bool Request(const std::string& what, HCALL call);
  // Takes ownership of `call` (0: the latest) or gives it up to monitor it only.
  bool SetPrivilege(HCALL call, DWORD privilege);
  // Drops the call unless it is idle, waits for idle (5 s) and deallocates it.
  bool Hangup(HCALL call);
  // The calls the session holds. One it was handed and no command named is
  // given back once idle and is not listed after that.
  void ListCalls();

  // Waits until `call` (0: the latest) reaches `state`; false on time-out,
  // when the call's dial request failed (see DialFailure) or on Interrupt.
  bool WaitForState(HCALL call, DWORD state, unsigned timeoutMs);
  HCALL LatestCall();

  // Why the dial of `call` (0: the latest) failed, in words; empty while it
  // has not failed.
  std::string DialFailure(HCALL call);

  // Why the call (0: the latest) never connected, in words; empty once it
  // has been connected. Dial failures are told by DialFailure instead.
  std::string NotConnectedReason(HCALL call);

  // Waits `timeoutMs` or until Interrupt.
  void Sleep(unsigned timeoutMs);

  // Ends every wait now and makes later ones return at once (a signal
  // ends the session); any thread.
  void Interrupt();
  bool Interrupted() const { return m_interrupted.load(); }

 private:
  // Makes `call` the latest and remembers the request that places it on `line`.
  void TrackRequest(LONG request, HCALL call, HLINE line);
  // A command names `call`: from now on it is the user's to hang up.
  void NoteNamed(HCALL call);
  // `call` reached idle: a call the runtime handed over and no command named
  // is given back at once, or a long session would hold every call of the
  // others on its lines.
  void ReleaseIfUnnamed(HCALL call);
  // Forgets everything known of `call`; m_mutex is held.
  void ForgetLocked(HCALL call);
  void EventLoop();
  void PrintEvent(const LINEMESSAGE& message);
  void PrintCallParties(HCALL call);
  // Why the line's last dial failed, as its provider tells it in the line's
  // device status; empty when it does not.
  std::string LineFailureReason(HLINE line);

  HLINEAPP m_app = 0;
  DWORD m_numDevices = 0;
  std::map<DWORD, HLINE> m_lines;  // device -> open line
  std::mutex m_placing;            // held while a call is placed; taken before m_mutex
  std::mutex m_mutex;              // guards the call table
  std::condition_variable m_callChanged;
  std::map<HCALL, DWORD> m_calls;  // call -> last state (0 before the first)
  HCALL m_latestCall = 0;
  struct DialRequest {
    HCALL call = 0;
    HLINE line = 0;
  };
  std::map<DWORD, DialRequest> m_dialRequests;  // pending dial request -> its call
  std::map<HCALL, std::string> m_dialFailed;    // call -> why its dial failed
  std::set<HCALL> m_connected;                  // calls that have been connected
  std::map<HCALL, DWORD> m_disconnectMode;      // call -> how the far end ended it
  std::set<HCALL> m_unnamed;                    // calls handed over that no command has named
  HCALL m_lastReleased = 0;                     // the last of those given back once idle
  std::atomic<bool> m_interrupted{false};
  std::atomic<bool> m_stop{false};
  std::thread m_events;
};

}  // namespace tapictl
