#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "provider_ui/announcement_joiner.h"
#include "provider_ui/discovered_device.h"

// The message handler of a device search: joins the pieces a search
// receives into announcements and turns each into a device record of the
// search's kind, traced as it is found. One per search; one thread at a time.
class AnnouncementHandler {
 public:
  using Found = std::function<void(const DiscoveredDevice& device)>;

  // `found` gets every device, on the caller's thread of HandleMessage.
  AnnouncementHandler(int kind, Found found) : m_kind(kind), m_found(std::move(found)) {}

  // A received piece of text; `portName` is the probed port (Bluetooth).
  void HandleMessage(std::string_view piece, const std::string& portName = {});

 private:
  const int m_kind;
  Found m_found;
  AnnouncementJoiner m_joiner;
};
