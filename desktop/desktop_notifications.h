#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <systemd/sd-bus.h>

namespace desktop {

// One notification to show (org.freedesktop.Notifications on the session bus).
struct Notification {
  std::string summary;
  std::string body;  // plain text; escaped for servers that read markup
  // Action keys and their labels, in the order shown.
  std::vector<std::pair<std::string, std::string>> actions;
  uint32_t replaces = 0;  // a notification this one replaces, 0 for a new one
  bool resident = false;  // stays until withdrawn (an incoming call)
  bool critical = false;  // urgency "critical": ringing calls
};

// A client of the desktop's notification server. Without a session bus it
// is closed (Open fails); a server that is absent or gone makes Show fail and
// the caller says so in its log; a server that comes back later is used
// again. Used from one thread; callbacks run inside Process.
class DesktopNotifications {
 public:
  DesktopNotifications() = default;
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Connects to the session bus ($DBUS_SESSION_BUS_ADDRESS); false (and
  // *problem) when there is none.
  bool Open(std::string* problem);

  // The server's identifier of the shown notification; 0 and *problem when
  // no server took it.
  uint32_t Show(const Notification& notification, std::string* problem);
  // Withdraws a shown notification; false when the server is gone.
  bool Close(uint32_t id);

  // Called with the notification's identifier and the action's key.
  void OnAction(std::function<void(uint32_t, const std::string&)> callback) {
    m_onAction = std::move(callback);
  }
  // Called with the identifier when the notification went away (dismissed, expired, withdrawn).
  void OnClosed(std::function<void(uint32_t)> callback) { m_onClosed = std::move(callback); }
  // Called when a notification server appears on the bus (it restarted or came late).
  void OnServerAppeared(std::function<void()> callback) { m_onServer = std::move(callback); }

  // Readable when the bus has something to process; -1 when not open.
  int fd() const;
  // The events to wait for on fd() (POLLIN, POLLOUT).
  short events() const;
  // Handles everything the bus holds now; false when the bus connection is lost.
  bool Process();

 private:
  static int ActionInvoked(sd_bus_message* message, void* self, sd_bus_error* error);
  static int NotificationClosed(sd_bus_message* message, void* self, sd_bus_error* error);
  static int NameOwnerChanged(sd_bus_message* message, void* self, sd_bus_error* error);

  sd_bus* m_bus = nullptr;
  sd_bus_slot* m_actionSlot = nullptr;
  sd_bus_slot* m_closedSlot = nullptr;
  sd_bus_slot* m_ownerSlot = nullptr;
  std::function<void(uint32_t, const std::string&)> m_onAction;
  std::function<void(uint32_t)> m_onClosed;
  std::function<void()> m_onServer;
};

// `text` with "&", "<" and ">" escaped: servers may read bodies as markup.
std::string EscapeNotificationText(const std::string& text);

}  // namespace desktop
