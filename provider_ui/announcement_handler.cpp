/*
 * Turns the received text of a device search into device records. The joiner collects pieces into
 * whole announcements; each is parsed for the search's kind, traced field by field and handed to
 * the found callback on the calling thread.
 */
#include "provider_ui/announcement_handler.h"

#include "common/trace_log.h"

void AnnouncementHandler::HandleMessage(std::string_view piece, const std::string& portName) {
  TraceStream(INFO) << "HandleMessage(): New Message" << std::endl;
  for (const std::string& text : m_joiner.Feed(piece)) {
    TraceStream(DEBUG) << "HandleMessage(): " << text << std::endl;
    std::string problem;
    const auto device = ParseAnnouncement(text, m_kind, portName, &problem);
    // An announcement that does not parse is traced with its reason and skipped; the ones after it
    // are still handled.
    if (!device) {
      TraceStream(WARNING) << "HandleMessage(): " << problem << std::endl;
      continue;
    }
    TraceStream(INFO) << (m_kind == kDeviceKindBluetooth ? "ConnectionType: Bluetooth" : "ConnectionType: Wifi")
                      << std::endl;
    TraceStream(INFO) << "CloudID: " << device->cloudID << std::endl;
    TraceStream(INFO) << "Message: " << device->deviceType << std::endl;
    TraceStream(INFO) << "Hostname: " << device->hostname << std::endl;
    TraceStream(INFO) << "IP: " << device->ipAddress << std::endl;
    TraceStream(INFO) << "MAC: " << device->macAddress << std::endl;
    TraceStream(INFO) << "Model: " << device->model << std::endl;
    TraceStream(INFO) << "PhoneNumber: " << device->phoneNumber << std::endl;
    TraceStream(INFO) << "SSID: " << device->ssid << std::endl;
    m_found(*device);
  }
}
