#pragma once

#include <string>
#include <vector>

#include <zentavrix/phone.h>

#include "desktop/desktop_notifications.h"
#include "desktop/ring/incoming_calls.h"
#include "desktop/ring/line_notices.h"

// The per-user watcher of incoming calls: opens every line through the
// library, shows each ringing call as a notification with "Answer" and
// "Reject", and applies IncomingCalls' rules as calls change; tells what is
// wrong with a line (LineNotices) when it does not open or its provider
// reports a problem in its device status. When the
// telephony host goes away it withdraws what it showed and connects again
// once a second; when the notification server goes away it says so in its
// log and shows the ringing calls again when a server returns. Runs on the
// caller's thread until `stopFd` is readable.
namespace desktopring {

class RingNotifier {
 public:
  explicit RingNotifier(int stopFd) : m_stopFd(stopFd) {}
  ~RingNotifier();
  RingNotifier(const RingNotifier&) = delete;
  RingNotifier& operator=(const RingNotifier&) = delete;

  // 0 when stopped by `stopFd`, 1 when there is no session bus.
  int Run();

 private:
  // Opens the session and its lines; false (said once per outage) when the host does not answer.
  bool Connect();
  void Disconnect();
  void OnEvent(const zx_phone_event& event);
  void OnAction(uint32_t notification, const std::string& action);
  void Apply(const std::vector<NotificationStep>& steps);
  void Apply(const NotificationStep& step);
  void Apply(const std::vector<LineStep>& steps);
  // Reads the open line's problem and tells it (or that it cleared).
  void CheckLine(unsigned line);
  void Log(const std::string& line) const;

  const int m_stopFd;
  desktop::DesktopNotifications m_notifications;
  IncomingCalls m_calls;
  LineNotices m_lineNotices;
  zx_phone* m_phone = nullptr;       // null while the host is away
  std::vector<std::string> m_lines;  // names of the session's lines
  bool m_saidAway = false;           // the host's absence is in the log
};

}  // namespace desktopring
