#pragma once

#include <cstdint>

#include "provider_ui/discovered_device.h"
#include "provider_ui/host_lookup.h"
#include "provider_ui/ui_text.h"

class LineConfiguration;

// The TCP port of the phone app, for a line that has none set yet.
inline constexpr uint32_t kDefaultPhoneAppPort = 6000;

// The name of a connection mode as the phone settings dialog lists it
// ("WLAN", "Start App", "Bluetooth hands-free", ...); empty for no mode.
std::string ConnectionModeDisplayName(int mode, Language language);

// Writes what the search learned about `device` (and the PIN the user
// proved) into `config`: mode, cloud ID, WiFi address or COM port, own
// number, name ("<model> <mode name>"), PIN and the defaults of the push
// query and its time to live. The announcement carries no TCP port: a port
// the line has is kept, a line without one gets kDefaultPhoneAppPort.
void ApplyDeviceToLine(const DiscoveredDevice& device, Language language, LineConfiguration* config);

// Before a WiFi device is installed: a host name that is empty or does not
// pass `check` is replaced by the device's IP address, so the line reaches
// the phone by the address it announced.
void UseReachableHostname(DiscoveredDevice* device, const HostnameCheck& check);
