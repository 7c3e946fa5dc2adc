/*
 * Runs one loop on the caller's thread over three descriptors: the stop descriptor, the session
 * bus connection and the phone session's event descriptor. Phone events go to OnEvent, which feeds
 * IncomingCalls and LineNotices. Their steps go to Apply, which shows or closes notifications and
 * records each identifier in the model that produced the step. While the telephony session is
 * absent, the loop retries Connect every kReconnectMs. Losing the service calls Disconnect, which
 * withdraws what was shown before closing. Clicked actions arrive through OnAction and are mapped
 * back to their call.
 */
#include "desktop/ring/ring_notifier.h"

#include <poll.h>

#include <iostream>

namespace desktopring {
namespace {

constexpr int kReconnectMs = 1000;

}  // namespace

RingNotifier::~RingNotifier() {
  zx_phone_close(m_phone);
}

void RingNotifier::Log(const std::string& line) const {
  std::cerr << "zentavrix-ring: " << line << std::endl;
}

int RingNotifier::Run() {
  std::string problem;
  // Without the session bus nothing can be shown, so Run returns 1 before the loop starts.
  if (!m_notifications.Open(&problem)) {
    Log(problem);
    return 1;
  }
  m_notifications.OnAction([this](uint32_t id, const std::string& action) { OnAction(id, action); });
  m_notifications.OnClosed([this](uint32_t id) {
    // The closed identifier may belong to either model; the one that does not hold it changes
    // nothing.
    m_calls.Closed(id);
    m_lineNotices.Closed(id);
  });
  m_notifications.OnServerAppeared([this] {
    Log("a notification server appeared");
    Apply(m_calls.ServerRestarted());
    Apply(m_lineNotices.ServerRestarted());
  });
  for (;;) {
    // A method call reads ahead: signals may wait in the connection's queue
    // with nothing left to read on its descriptor.
    if (!m_notifications.Process()) {
      Log("the session bus went away");
      return 1;
    }
    // Retried on each pass while away; the timeout below spaces the attempts.
    if (m_phone == nullptr) Connect();
    // With no session the third entry is -1, which poll ignores.
    pollfd fds[3] = {{m_stopFd, POLLIN, 0},
                     {m_notifications.fd(), m_notifications.events(), 0},
                     {m_phone != nullptr ? zx_phone_event_fd(m_phone) : -1, POLLIN, 0}};
    // A failed poll, for example one interrupted by a signal, just goes round again.
    if (poll(fds, 3, m_phone == nullptr ? kReconnectMs : -1) < 0) continue;
    // Stop wins over waiting events; they are not handled, and Disconnect withdraws what is shown.
    if (fds[0].revents != 0) break;

    // Drains every waiting event; m_phone is checked again each time because a SERVICE_LOST event
    // disconnects inside OnEvent.
    zx_phone_event event;
    while (m_phone != nullptr && zx_phone_next_event(m_phone, &event) == ZX_PHONE_OK) OnEvent(event);
  }
  Disconnect();
  return 0;
}

bool RingNotifier::Connect() {
  const int opened = zx_phone_open("zentavrix-ring", &m_phone);
  if (opened != ZX_PHONE_OK) {
    // Kept null so the loop tries again after the timeout.
    m_phone = nullptr;
    // Logged once per outage; a successful open clears the flag.
    if (!m_saidAway) Log(std::string("waiting for the telephony service: ") + zx_phone_error_text(opened));
    m_saidAway = true;
    return false;
  }
  m_saidAway = false;
  unsigned count = 0;
  // The result is not checked; `count` stays 0 if the call fails, and no line is watched.
  zx_phone_line_count(m_phone, &count);
  m_lines.assign(count, "");
  unsigned watched = 0;
  for (unsigned line = 0; line < count; ++line) {
    char name[256] = "";
    zx_phone_line_name(m_phone, line, name, sizeof name);
    m_lines[line] = name[0] != '\0' ? name : "line " + std::to_string(line);
    const int result = zx_phone_line_open(m_phone, line);
    if (result == ZX_PHONE_OK) {
      ++watched;
      // Checked at once, so a line that opens with a problem is reported without waiting for an
      // event.
      CheckLine(line);
    } else {
      Log(m_lines[line] + ": " + zx_phone_error_text(result));
      // A line that does not open is reported as that line's problem notice.
      if (const auto step = m_lineNotices.Problem(line, m_lines[line],
                                                  std::string("it does not open: ") + zx_phone_error_text(result))) {
        Apply({*step});
      }
    }
  }
  // Tests and the log wait for this line.
  std::cout << "watching " << watched << " of " << count << " lines" << std::endl;
  return true;
}

void RingNotifier::Disconnect() {
  // Withdraws everything and forgets every call and problem, so a reconnect starts from empty
  // models.
  Apply(m_calls.LinesLost());
  Apply(m_lineNotices.LinesLost());
  zx_phone_close(m_phone);
  m_phone = nullptr;
}

void RingNotifier::OnEvent(const zx_phone_event& event) {
  if (event.type == ZX_PHONE_EVENT_SERVICE_LOST) {
    Log("the telephony service went away");
    Disconnect();
    return;
  }
  if (event.type == ZX_PHONE_EVENT_LINE_STATE) {
    CheckLine(event.line);
    return;
  }
  // Only call events carry a nonzero call; service and line-state events were handled above.
  if (event.call == 0) return;
  const std::string line =
      event.line < m_lines.size() ? m_lines[event.line] : "line " + std::to_string(event.line);
  if ((event.type == ZX_PHONE_EVENT_NEW_CALL || event.type == ZX_PHONE_EVENT_CALL_STATE) &&
      event.state == ZX_PHONE_CALL_OFFERING) {
    if (const auto step = m_calls.Offered(event.call, line)) {
      // The caller may be known already; show it at once.
      char number[128] = "";
      char name[128] = "";
      zx_phone_call_party(m_phone, event.call, number, sizeof number, name, sizeof name);
      const auto named = m_calls.Caller(event.call, number, name);
      // When the party is already known, the Caller step replaces the Offered step; both have
      // `replaces` 0, so applying only one keeps a single notification.
      Apply(named ? *named : *step);
    }
  } else if (event.type == ZX_PHONE_EVENT_CALL_PARTY) {
    char number[128] = "";
    char name[128] = "";
    zx_phone_call_party(m_phone, event.call, number, sizeof number, name, sizeof name);
    if (const auto step = m_calls.Caller(event.call, number, name)) Apply(*step);
  } else if (event.type == ZX_PHONE_EVENT_CALL_STATE) {
    if (event.state == ZX_PHONE_CALL_CONNECTED || event.state == ZX_PHONE_CALL_ON_HOLD) {
      if (const auto step = m_calls.Connected(event.call)) Apply(*step);
    } else if (event.state == ZX_PHONE_CALL_DISCONNECTED) {
      // A disconnected call is dropped here; forgetting it waits for IDLE.
      zx_phone_drop(m_phone, event.call);
    } else if (event.state == ZX_PHONE_CALL_IDLE) {
      // The model forgets the call before the handle is released.
      if (const auto step = m_calls.Ended(event.call)) Apply(*step);
      zx_phone_call_release(m_phone, event.call);
    }
  } else if (event.type == ZX_PHONE_EVENT_REQUEST_FAILED) {
    Log("the line refused a request on the call: " + std::string(zx_phone_error_text(event.error)));
  }
}

void RingNotifier::OnAction(uint32_t notification, const std::string& action) {
  const std::optional<uint32_t> call = m_calls.CallOf(notification);
  // The notification is not one of a ringing call, or the session is away: nothing to do.
  if (!call || m_phone == nullptr) return;
  int result = ZX_PHONE_OK;
  if (action == kAnswerAction) {
    result = zx_phone_answer(m_phone, *call);
  } else if (action == kRejectAction) {
    // Marked before dropping, so the Ended that follows withdraws the notification instead of
    // showing "missed".
    m_calls.Rejected(*call);
    result = zx_phone_drop(m_phone, *call);
  } else {
    return;
  }
  if (result != ZX_PHONE_OK) Log(action + " failed: " + zx_phone_error_text(result));
}

void RingNotifier::Apply(const std::vector<NotificationStep>& steps) {
  for (const NotificationStep& step : steps) Apply(step);
}

void RingNotifier::Apply(const NotificationStep& step) {
  if (step.kind == NotificationStep::Kind::kWithdraw) {
    m_notifications.Close(step.shown);
    return;
  }
  std::string problem;
  // Show returns 0 on failure; recording 0 then means nothing is shown to replace or withdraw.
  const uint32_t id = m_notifications.Show(step.notification, &problem);
  if (id == 0) Log("cannot show \"" + step.notification.summary + "\": " + problem);
  m_calls.Shown(step.call, id);
}

void RingNotifier::CheckLine(unsigned line) {
  // Event line numbers beyond the named lines are ignored.
  if (line >= m_lines.size()) return;
  // A closed line (it went away under the host) has nothing to tell.
  char problem[512] = "";
  zx_phone_line_problem(m_phone, line, problem, sizeof problem);
  // An empty buffer means nothing is wrong, which withdraws the line's notice if one is shown.
  if (const auto step = m_lineNotices.Problem(line, m_lines[line], problem)) Apply({*step});
}

void RingNotifier::Apply(const std::vector<LineStep>& steps) {
  for (const LineStep& line : steps) {
    if (line.step.kind == NotificationStep::Kind::kWithdraw) {
      m_notifications.Close(line.step.shown);
      continue;
    }
    std::string problem;
    const uint32_t id = m_notifications.Show(line.step.notification, &problem);
    if (id == 0) Log("cannot show \"" + line.step.notification.summary + "\": " + problem);
    m_lineNotices.Shown(line.line, id);
  }
}

}  // namespace desktopring
