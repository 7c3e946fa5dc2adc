#pragma once

#include "provider_ui/discovered_device.h"
#include "provider_ui/host_lookup.h"
#include "provider_ui/ui_text.h"

class LineConfiguration;

// The name of a connection mode as the phone settings dialog lists it
// ("WLAN", "Start App", ...); empty for a mode it does not list.
std::string ConnectionModeDisplayName(int mode, Language language);

// Writes what the search learned about `device` (and the PIN the user
// proved) into `config`: mode, cloud ID, WiFi address or COM port, own
// number, name ("<model> <mode name>"), PIN and the defaults of the push
// query, its time to live and the phone app's TCP port.
void ApplyDeviceToLine(const DiscoveredDevice& device, Language language, LineConfiguration* config);

// Before a WiFi device is installed: a host name that is empty or does not
// pass `check` is replaced by the device's IP address, so the line reaches
// the phone by the address it announced.
void UseReachableHostname(DiscoveredDevice* device, const HostnameCheck& check);
