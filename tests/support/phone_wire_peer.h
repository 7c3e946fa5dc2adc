#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// The phone app of a WiFi line, written from the link's wire format alone:
// a TCP server on 127.0.0.1 whose peer sends JSON objects of string members,
// each sealed in an "ENCRYPTEDMESSAGE" envelope (AES-128-CBC, key MD5 of the
// PIN and the salt, all in Base64) and ended by CR LF. It holds one call at
// a time, as a phone does, and answers as the app would: the line state on
// every call-state request and keep-alive, MAKECALLRECEIVED and then the
// call off hook on a dial, IDLE on a drop, the incoming call off hook on an
// accept of a ringing call. Everything runs on one thread of
// its own; the other members may be called from any thread.
class PhoneWirePeer {
 public:
  explicit PhoneWirePeer(std::string pin);
  // Stops its thread and closes every socket.
  ~PhoneWirePeer();
  PhoneWirePeer(const PhoneWirePeer&) = delete;
  PhoneWirePeer& operator=(const PhoneWirePeer&) = delete;

  // 0 when no port could be bound.
  uint16_t port() const { return m_port; }

  // Writes the first half of a line-state message and closes the link, as
  // a phone whose network goes away mid-write; true once it happened, false
  // when no line was connected. The call, if any, stays on the phone.
  bool CutMidMessage();

  // How the phone reports a call the line dials, after MAKECALLRECEIVED.
  enum class DialReport {
    kAtOnce,        // off hook at once (the default)
    kCrossingDrop,  // off hook only when the line's next message has come: the
                    // report crosses that message (a drop) on the wire
    kNever,         // never: the phone stays idle and says nothing to a drop
  };
  // For the dials from now on.
  void SetDialReport(DialReport report);
  // The user dials `number` on the phone itself: the line is told OFFHOOK_OUTGOING.
  void DialOnPhone(const std::string& number);

  // A call comes in from `number` (with the contact `name` when not empty):
  // the line is told OFFERING. Replaces a call already there.
  void Ring(const std::string& number, const std::string& name);
  // The ringing call is answered on the phone itself (OFFHOOK_INCOMING).
  void AnswerOnPhone();
  // The far end hangs up: the line is told IDLE.
  void HangUp();
  // The phone's call state as last sent: "IDLE", "OFFERING",
  // "OFFHOOK_OUTGOING" or "OFFHOOK_INCOMING".
  std::string callState() const;
  // Every number the line asked to dial (MAKECALL), oldest first.
  std::vector<std::string> dialled() const;
  // Waits until the line asked to dial `count` numbers in all; false after `timeout`.
  bool WaitForDials(std::size_t count, std::chrono::milliseconds timeout) const;
  // Waits until the phone's call state is `state`; false after `timeout`.
  bool WaitForCallState(const std::string& state, std::chrono::milliseconds timeout) const;

  // How many times a line connected so far.
  int connections() const;
  // How many messages of `type` the line sent so far (opened envelopes).
  int received(const std::string& type) const;
  // Envelopes that did not open with the PIN, or held no JSON object.
  int unreadable() const;

  // Waits until `condition` (called under the peer's lock with nothing
  // else) holds; false after `timeout`.
  bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;
  // Waits until the line has connected more than `count` times and asked
  // for the call state on the newest link.
  bool WaitForConnectionAfter(int count, std::chrono::milliseconds timeout) const;

 private:
  void Run();
  void Accept();
  void Read();
  void Handle(const std::string& message);
  void React(const std::map<std::string, std::string>& content);
  // The current line state as a LINESTATE_INFO content.
  std::string LineState() const;
  bool Send(const std::string& content);
  void DropLink();
  void Post(std::function<void()> work);
  // Sets the call (peer thread) and tells the line its state.
  void SetCall(const std::string& number, const std::string& state, const std::string& name);

  const std::string m_pin;
  uint16_t m_port = 0;
  int m_listener = -1;
  int m_link = -1;      // the line's connection, -1 when none
  int m_wake[2] = {-1, -1};  // a byte here makes the thread look at m_work or stop
  std::string m_inbox;  // bytes of the message being received
  int m_depth = 0;      // bracket depth of m_inbox
  std::string m_callNumber;  // the phone's call, empty when idle
  std::string m_callState = "IDLE";  // its state as the line is told
  std::string m_contactName;  // of an incoming call, empty when none
  int m_linkRequests = 0;    // call-state requests on the current link
  bool m_reportHeld = false;  // the dialled call is off hook, not yet reported (kCrossingDrop)

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::deque<std::function<void()>> m_work;  // run on the peer's thread
  bool m_stop = false;
  int m_connections = 0;
  int m_unreadable = 0;
  std::map<std::string, int> m_received;
  std::vector<std::string> m_dialled;  // MAKECALL destinations
  std::string m_sentState = "IDLE";    // m_callState, for other threads
  DialReport m_dialReport = DialReport::kAtOnce;
  std::thread m_thread;
};

}  // namespace testsupport
