/*
 * Carries out one dial from a link. Run opens notifications, parses the link, starts telephony in
 * event mode, chooses the line, translates the number for the current location, opens the line as
 * owner, starts the event pump, waits for service and makes the call. FollowCall then polls line
 * events, the stop descriptor and the session bus until the call goes idle. Every error goes
 * through Fail, which logs it, shows a notification if it can and returns 1. The destructor
 * releases the handles in reverse order, stopping the pump first.
 */
#include "desktop/dial/link_dial.h"

#include <poll.h>
#include <unistd.h>
#include <cstdint>

#include <chrono>
#include <iostream>

#include "desktop/dial_line_setting.h"
#include "desktop/line_catalogue.h"
#include "desktop/location_dialing.h"
#include "desktop/tel_link.h"
#include "telephony/locations.h"
#include "telephony/telephony_status.h"

namespace desktopdial {
namespace {

constexpr const char* kHangUpAction = "hangup";

// A refused call in the user's words; the code itself is in the trace.
std::string CallFailureText(LONG result) {
  // Only the listed codes get their own text; every other code gets the general sentence.
  switch (result) {
    case LINEERR_INVALADDRESS:
      return "the number is not valid for the line";
    case LINEERR_CALLUNAVAIL:
    case LINEERR_RESOURCEUNAVAIL:
      return "the line is busy with another call";
    case LINEERR_OPERATIONUNAVAIL:
      return "the line cannot dial";
    default:
      return "the line could not place the call";
  }
}

}  // namespace

// Releases in reverse order of acquisition: the call before its line, the line before the
// application.
LinkDial::~LinkDial() {
  m_events.Stop();
  if (m_call != 0) lineDeallocateCall(m_call);
  if (m_line != 0) lineClose(m_line);
  if (m_app != 0) lineShutdown(m_app);
}

// Replacing m_shown means an error during a call takes the place of the "Calling" notification
// rather than adding a second one. If showing fails, that is only logged.
int LinkDial::Fail(const std::string& problem) {
  std::cerr << "zentavrix-dial: " << problem << std::endl;
  if (m_notificationsOpen) {
    desktop::Notification n;
    n.summary = "Call not placed";
    n.body = problem;
    n.replaces = m_shown;
    std::string why;
    if (m_notifications.Show(n, &why) == 0) std::cerr << "zentavrix-dial: " << why << std::endl;
  }
  return 1;
}

int LinkDial::Run(const std::string& link) {
  std::string problem;
  // Notifications are optional: without a bus every problem still reaches standard error.
  m_notificationsOpen = m_notifications.Open(&problem);
  if (!m_notificationsOpen) std::cerr << "zentavrix-dial: no notifications: " << problem << std::endl;

  const desktop::TelLinkResult parsed = desktop::ParseTelLink(link);
  if (parsed.error != desktop::TelLinkError::kNone) {
    return Fail("nothing dialled: " + desktop::TelLinkErrorText(parsed.error));
  }

  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof(params);
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  DWORD devices = 0;
  DWORD version = TAPI_CURRENT_VERSION;
  // The device count and the negotiated version are written back by the call; on failure the
  // handle is zeroed so the destructor does not shut it down.
  if (const LONG r =
          lineInitializeExA(&m_app, nullptr, nullptr, "zentavrix-dial", &devices, &version, &params);
      r != 0) {
    m_app = 0;
    const std::string server = telephony::LastServerProblem();
    // The service's last problem is appended only when it has one.
    return Fail("the telephony service is not available" + (server.empty() ? "" : ": " + server));
  }
  const desktop::LineChoice choice =
      desktop::ChooseDialLine(desktop::ReadLines(m_app, devices), desktop::ReadDialLineSetting());
  if (!choice.found) return Fail(choice.problem);
  const std::string lineName =
      choice.line.name.empty() ? "line " + std::to_string(choice.line.device) : choice.line.name;

  telephony::Location location;
  telephony::ReadCurrentLocation(&location);
  // The number actually dialled is the link's number translated for the location read just before.
  const std::string dialled = desktop::DialableNumber(parsed.number, location);

  if (lineOpenA(m_app, choice.line.device, &m_line, choice.line.apiVersion, 0, 0, LINECALLPRIVILEGE_OWNER,
                LINEMEDIAMODE_INTERACTIVEVOICE, nullptr) != 0) {
    m_line = 0;
    return Fail(lineName + " cannot be opened");
  }
  if (!m_events.Start(m_app)) return Fail("cannot watch the line");
  if (!WaitInService(&problem)) return Fail(lineName + ": " + problem);

  // A non-negative result is a request identifier that is answered later by LINE_REPLY; a negative
  // one is an immediate refusal.
  const LONG request = lineMakeCallA(m_line, &m_call, dialled.c_str(), 0, nullptr);
  if (request < 0) {
    m_call = 0;
    return Fail(lineName + ": " + CallFailureText(request));
  }
  std::cout << "calling " << parsed.number.number << " on " << lineName << " as " << dialled << std::endl;
  std::string summary = "Calling " + parsed.number.number + " on " + lineName;
  return FollowCall(request, summary);
}

bool LinkDial::WaitInService(std::string* problem) {
  // A line's phone connects after the line opens; wait for the line to say so.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!desktop::LineInService(m_line, problem)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd fds[2] = {{m_events.fd(), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    // Only the stop descriptor ends the wait early; line events just wake the loop for the next
    // check.
    if (poll(fds, 2, 200) > 0 && (fds[1].revents & POLLIN) != 0) {
      *problem = "stopped while waiting for the line";
      return false;
    }
    while (m_events.Next()) {
    }
  }
  return true;
}

int LinkDial::FollowCall(LONG request, const std::string& summary) {
  if (m_notificationsOpen) {
    desktop::Notification n;
    n.summary = summary;
    n.body = "The call is placed on your phone.";
    n.actions = {{kHangUpAction, "Hang up"}};
    n.resident = true;
    std::string problem;
    m_shown = m_notifications.Show(n, &problem);
    if (m_shown == 0) std::cerr << "zentavrix-dial: " << problem << std::endl;
    // The hang-up action drops the call only for this notification's identifier and key, and only
    // while a call exists.
    m_notifications.OnAction([this](uint32_t id, const std::string& key) {
      if (id == m_shown && key == kHangUpAction && m_call != 0) lineDrop(m_call, nullptr, 0);
    });
  }
  bool done = false;
  std::string failure;
  bool stopping = false;
  while (!done) {
    // A method call reads ahead: signals may wait in the connection's queue
    // with nothing left to read on its descriptor.
    if (m_notificationsOpen && !m_notifications.Process()) {
      std::cerr << "zentavrix-dial: the session bus went away; no more notifications" << std::endl;
      m_notificationsOpen = false;
    }
    // When notifications are closed, the fd -1 makes poll ignore the third entry.
    pollfd fds[3] = {{m_events.fd(), POLLIN, 0},
                     {m_stopFd, POLLIN, 0},
                     {m_notificationsOpen ? m_notifications.fd() : -1, m_notifications.events(), 0}};
    // A failed poll, e.g. one interrupted by a signal, just goes round again.
    if (poll(fds, 3, -1) < 0) continue;
    if ((fds[1].revents & POLLIN) != 0) {
      uint64_t taken = 0;
      // Reading takes the pending stop, so the descriptor no longer wakes poll.
      if (read(m_stopFd, &taken, sizeof taken) < 0) {
        // Another reader took it; the hang-up below is what matters.
      }
      // The call is dropped only once; the loop keeps running until the call reports idle.
      if (!stopping) lineDrop(m_call, nullptr, 0);  // hang up, then end when the call is idle
      stopping = true;
    }
    while (const auto message = m_events.Next()) Handle(*message, request, &done, &failure);
  }
  // The call's notification is withdrawn whatever the outcome.
  if (m_shown != 0) m_notifications.Close(m_shown);
  m_shown = 0;
  if (!failure.empty()) return Fail(failure);
  std::cout << "call ended" << std::endl;
  // A stop requested by the user ends with 1 even when the call ended cleanly.
  return stopping ? 1 : 0;
}

void LinkDial::Handle(const LINEMESSAGE& m, LONG request, bool* done, std::string* failure) {
  // A nonzero LINE_REPLY result for this request means the line refused the call after accepting
  // the request. Any LINE_CLOSE also ends the call with a failure.
  if (m.dwMessageID == LINE_REPLY && static_cast<LONG>(m.dwParam1) == request && m.dwParam2 != 0) {
    *failure = CallFailureText(static_cast<LONG>(static_cast<DWORD>(m.dwParam2)));
    *done = true;
  } else if (m.dwMessageID == LINE_CALLSTATE && m.hDevice == m_call) {
    const auto state = static_cast<DWORD>(m.dwParam1);
    // Dropping a disconnected call brings it to idle, and idle is what ends the loop.
    if (state == LINECALLSTATE_DISCONNECTED) lineDrop(m_call, nullptr, 0);
    if (state == LINECALLSTATE_IDLE) *done = true;
  } else if (m.dwMessageID == LINE_CLOSE) {
    *failure = "the line closed during the call";
    *done = true;
  }
}

}  // namespace desktopdial
