#include "agent/user_message.h"

#include <iostream>

#include "desktop/desktop_notifications.h"

namespace agent {

void ShowUserMessage(const std::string& caption, const std::string& text) {
  std::cerr << "kestavon.tsp: " << caption << ": " << text << std::endl;
  desktop::DesktopNotifications notifications;
  std::string problem;
  // Without a session bus there is no desktop to tell: standard error is all.
  if (!notifications.Open(&problem)) return;
  desktop::Notification notification;
  notification.summary = caption;
  notification.body = text;
  if (notifications.Show(notification, &problem) == 0) {
    std::cerr << "kestavon.tsp: the message is not shown on the desktop: " << problem << std::endl;
  }
}

}  // namespace agent
