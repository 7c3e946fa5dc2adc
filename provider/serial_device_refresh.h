#pragma once

// Brings the serial device map up to date with the serial devices of this
// machine (platform/serial/serial_device_map.h), so a Bluetooth line finds
// its COM port without manual steps. Run when the provider starts and when a
// Bluetooth line opens or cannot find its port. A failure is traced and
// leaves the map as it was.
void RefreshSerialDeviceMap();
