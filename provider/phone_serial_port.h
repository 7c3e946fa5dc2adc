#pragma once

#include <cstdint>

namespace platform {
class CSerial;
}

// Ring, line error, break, carrier detect, DSR, CTS, character received: the
// events a phone's serial port profile link is watched for.
inline constexpr uint32_t kPhonePortEventMask = 0x1F9;

// Sets an open port up the way the phone app's serial link expects it: 9600
// baud, 8 data bits, no parity, 1 stop bit, hardware handshaking, the event
// mask above and non-blocking reads. False (the refused step traced) when the
// port takes one of them not. Used by the Bluetooth transport and by the
// Bluetooth device search alike.
bool ConfigurePhoneSerialPort(platform::CSerial& port);
