#pragma once

#include <optional>

#include <QString>

#include "bridge/bluetooth/sco/sco_socket_abi.h"

namespace sco {

// "AA:BB:CC:DD:EE:FF" (either case) in the kernel's byte order; an empty
// text is the any-adapter address (all zero); anything else has no value.
std::optional<DeviceAddress> ParseDeviceAddress(const QString& text);
// The text form, upper case.
QString FormatDeviceAddress(const DeviceAddress& address);

}  // namespace sco
