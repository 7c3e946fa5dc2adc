/*
 * Builds the unconnected transport object for a line's WiFi or Bluetooth mode; any other mode is
 * traced and yields nullptr.
 */
#include "provider/line_transport_factory.h"

#include <string>

#include "common/trace_log.h"
#include "provider/bluetooth_connection.h"
#include "provider/connection_mode.h"
#include "provider/wifi_connection.h"

std::unique_ptr<PacketServiceLayerBase> CreatePacketTransport(int mode, IPhoneLine* line) {
  if (mode == kConnectionModeWiFi) {
    return std::make_unique<WifiConnection>(line);
  }
  if (mode == kConnectionModeBluetooth) {
    return std::make_unique<BluetoothConnection>(line);
  }
  // A mode without a known name is traced as its number instead.
  const std::string_view name = ConnectionModeName(mode);
  TraceStream(ERROR) << "No transport available for connection mode "
                     << (name.empty() ? std::to_string(mode) : std::string(name)) << std::endl;
  return nullptr;
}
