#pragma once

#include <string>

#include "desktop/desktop_notifications.h"
#include "desktop/line_events.h"
#include "telephony/tapi_application.h"

// One click on a telephone link: parses it, picks the line from the
// settings, dials the number translated for the current location, shows
// "Calling ... on ..." with a hang-up action and stays with the call until it
// ends, is hung up, or the process is asked to stop. Every outcome is told
// on standard output or error and, when a notification server answers, as
// a notification. Runs on the caller's thread; the telephony runtime runs
// its own threads.
namespace desktopdial {

class LinkDial {
 public:
  // `stopFd` becomes readable when the process must end (a signal).
  explicit LinkDial(int stopFd) : m_stopFd(stopFd) {}
  ~LinkDial();
  LinkDial(const LinkDial&) = delete;
  LinkDial& operator=(const LinkDial&) = delete;

  // The exit status: 0 when the call was placed and ended, 1 on an error
  // (nothing dialled or the line refused the call).
  int Run(const std::string& link);

 private:
  int Fail(const std::string& problem);
  // Waits until the line is in service; false (and *problem) after 5 s.
  bool WaitInService(std::string* problem);
  // Follows the call until it is idle; 0 or 1 as Run.
  int FollowCall(LONG request, const std::string& summary);
  void Handle(const LINEMESSAGE& message, LONG request, bool* done, std::string* failure);

  const int m_stopFd;
  desktop::DesktopNotifications m_notifications;
  bool m_notificationsOpen = false;
  uint32_t m_shown = 0;  // the notification of the call, 0 when none
  HLINEAPP m_app = 0;
  HLINE m_line = 0;
  HCALL m_call = 0;
  desktop::LineEventPump m_events;  // stopped before the application shuts down
};

}  // namespace desktopdial
