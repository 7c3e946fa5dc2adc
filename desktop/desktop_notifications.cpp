/*
 * Talks to the desktop notification server over the user's session D-Bus through sd-bus. Open
 * connects and registers three signal matches whose slots carry `this`. Show sends a synchronous
 * Notify call and returns the server's identifier, and Close sends CloseNotification. The owner
 * waits on fd() for events() and then calls Process. Process dispatches ActionInvoked,
 * NotificationClosed and NameOwnerChanged to the callbacks set on the object.
 */
#include "desktop/desktop_notifications.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <cstring>

namespace desktop {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kAppName = "Zentavrix";

// Prefers the bus error's own message; otherwise it turns a negative sd-bus result into errno
// text, e.g. -ETIMEDOUT gives strerror(ETIMEDOUT).
std::string BusProblem(const sd_bus_error& error, int result) {
  if (error.message != nullptr) return error.message;
  return std::strerror(-result);
}

}  // namespace

// Works one character at a time, so nothing is escaped twice: "a<b & c" becomes "a&lt;b &amp; c".
std::string EscapeNotificationText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// The matches are released before the bus so that no callback refers to this object afterwards;
// then pending output is flushed and the connection closed.
DesktopNotifications::~DesktopNotifications() {
  sd_bus_slot_unref(m_actionSlot);
  sd_bus_slot_unref(m_closedSlot);
  sd_bus_slot_unref(m_ownerSlot);
  sd_bus_flush_close_unref(m_bus);
}

bool DesktopNotifications::Open(std::string* problem) {
  const int result = sd_bus_open_user(&m_bus);
  if (result < 0) {
    *problem = std::string("no session bus: ") + std::strerror(-result);
    // A null bus marks the client as closed, so Show, Close, fd, events and Process all return at
    // once.
    m_bus = nullptr;
    return false;
  }
  // The matches are registered in a chain: the first failure skips the rest and is reported.
  int r = sd_bus_match_signal(m_bus, &m_actionSlot, nullptr, kPath, kInterface, "ActionInvoked",
                              &DesktopNotifications::ActionInvoked, this);
  if (r >= 0) {
    r = sd_bus_match_signal(m_bus, &m_closedSlot, nullptr, kPath, kInterface, "NotificationClosed",
                            &DesktopNotifications::NotificationClosed, this);
  }
  if (r >= 0) {
    // The bus driver's NameOwnerChanged lets the client notice a notification server that starts
    // or restarts later.
    r = sd_bus_match_signal(m_bus, &m_ownerSlot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameOwnerChanged",
                            &DesktopNotifications::NameOwnerChanged, this);
  }
  if (r < 0) {
    *problem = std::string("cannot watch the notification server: ") + std::strerror(-r);
    return false;
  }
  return true;
}

uint32_t DesktopNotifications::Show(const Notification& n, std::string* problem) {
  if (m_bus == nullptr) {
    *problem = "no session bus";
    return 0;
  }
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // The arguments follow Notify's signature: application name, replaced id, icon ("call-start"),
  // summary, body, actions, hints and timeout. Only the body is escaped.
  int r = sd_bus_message_new_method_call(m_bus, &call, kService, kPath, kInterface, "Notify");
  if (r >= 0)
    r = sd_bus_message_append(call, "susss", kAppName, n.replaces, "call-start", n.summary.c_str(),
                              EscapeNotificationText(n.body).c_str());
  // Actions go as one flat string array of alternating key and label, e.g. "hangup", "Hang up".
  if (r >= 0) r = sd_bus_message_open_container(call, 'a', "s");
  for (const auto& [key, label] : n.actions) {
    if (r >= 0) r = sd_bus_message_append(call, "ss", key.c_str(), label.c_str());
  }
  if (r >= 0) r = sd_bus_message_close_container(call);
  if (r >= 0) r = sd_bus_message_open_container(call, 'a', "{sv}");
  if (r >= 0 && n.resident) r = sd_bus_message_append(call, "{sv}", "resident", "b", 1);
  // Urgency byte 2 is critical and 1 is normal.
  if (r >= 0)
    r = sd_bus_message_append(call, "{sv}", "urgency", "y", static_cast<uint8_t>(n.critical ? 2 : 1));
  if (r >= 0) r = sd_bus_message_append(call, "{sv}", "category", "s", "x-zentavrix.call");
  if (r >= 0) r = sd_bus_message_close_container(call);
  // Resident notifications stay until withdrawn; others go by the server's default.
  if (r >= 0) r = sd_bus_message_append(call, "i", n.resident ? 0 : -1);
  uint32_t id = 0;
  // The timeout is in microseconds, so the call waits at most 5 seconds for the reply.
  if (r >= 0) r = sd_bus_call(m_bus, call, 5 * 1000 * 1000, &error, &reply);
  if (r >= 0) r = sd_bus_message_read(reply, "u", &id);
  // Any failed step lands here; 0 doubles as "not shown" for callers.
  if (r < 0) {
    *problem = "the notification server did not take the notification: " + BusProblem(error, r);
    id = 0;
  }
  // Runs on every path; a reply never received is still null here.
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  return id;
}

bool DesktopNotifications::Close(uint32_t id) {
  // Identifier 0 never names a shown notification, so no call is made.
  if (m_bus == nullptr || id == 0) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r =
      sd_bus_call_method(m_bus, kService, kPath, kInterface, "CloseNotification", &error, nullptr, "u", id);
  sd_bus_error_free(&error);
  return r >= 0;
}

int DesktopNotifications::fd() const {
  return m_bus == nullptr ? -1 : sd_bus_get_fd(m_bus);
}

short DesktopNotifications::events() const {
  if (m_bus == nullptr) return 0;
  const int e = sd_bus_get_events(m_bus);
  // If sd-bus cannot tell, waiting for input is the fallback.
  return static_cast<short>(e < 0 ? POLLIN : e);
}

bool DesktopNotifications::Process() {
  if (m_bus == nullptr) return false;
  // Each sd_bus_process call handles at most one message, so it loops until it reports nothing
  // left (0). A negative result means the connection is lost.
  for (;;) {
    const int r = sd_bus_process(m_bus, nullptr);
    if (r < 0) return false;
    if (r == 0) return true;
  }
}

int DesktopNotifications::ActionInvoked(sd_bus_message* message, void* self, sd_bus_error*) {
  uint32_t id = 0;
  const char* key = nullptr;
  auto* me = static_cast<DesktopNotifications*>(self);
  // The key points into the message, so it is copied into a std::string for the callback.
  if (sd_bus_message_read(message, "us", &id, &key) >= 0 && me->m_onAction) me->m_onAction(id, key);
  return 0;
}

int DesktopNotifications::NotificationClosed(sd_bus_message* message, void* self, sd_bus_error*) {
  uint32_t id = 0;
  uint32_t reason = 0;
  auto* me = static_cast<DesktopNotifications*>(self);
  // The close reason is read to consume the message but not passed on.
  if (sd_bus_message_read(message, "uu", &id, &reason) >= 0 && me->m_onClosed) me->m_onClosed(id);
  return 0;
}

int DesktopNotifications::NameOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*) {
  const char* name = nullptr;
  const char* before = nullptr;
  const char* after = nullptr;
  auto* me = static_cast<DesktopNotifications*>(self);
  // Reports only when the notification service's name gains an owner; an empty new owner means the
  // server left and is ignored.
  if (sd_bus_message_read(message, "sss", &name, &before, &after) >= 0 && std::strcmp(name, kService) == 0 &&
      after[0] != '\0' && me->m_onServer) {
    me->m_onServer();
  }
  return 0;
}

}  // namespace desktop
