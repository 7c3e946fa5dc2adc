#pragma once

#include <cstdint>

namespace platform {
class CSerial;
}

// Traces the port events `events` (platform kEv* bits) that a Bluetooth
// serial link reports besides received characters: break, the modem lines
// with their current state, ring, and line errors with the error flags
// read from `port` (which clears them). None of them changes the link.
// Only the comm thread that waits on `port` calls this.
void TraceSerialPortEvents(platform::CSerial& port, uint32_t events);
