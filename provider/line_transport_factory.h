#pragma once

#include <memory>

#include "provider/packet_service_layer_base.h"

// The stream transport a WiFi or Bluetooth line uses (WifiConnection,
// BluetoothConnection), created unconnected for `line`, which must outlive
// it. nullptr, traced, for a mode this build has no transport for.
std::unique_ptr<PacketServiceLayerBase> CreatePacketTransport(int mode, IPhoneLine* line);
