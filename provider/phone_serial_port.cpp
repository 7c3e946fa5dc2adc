/*
 * Applies the phone link's serial settings to an open port and traces the first step the port
 * refused.
 */
#include "provider/phone_serial_port.h"

#include "common/trace_log.h"
#include "platform/serial/serial.h"
#include "platform/win_errors.h"

bool ConfigurePhoneSerialPort(platform::CSerial& port) {
  struct Step {
    uint32_t result;
    const char* failure;
  };
  // All four setup calls run here in order while the array is built, before any result is checked;
  // the loop below then reports only the first failure.
  const Step steps[] = {
      {port.Setup(9600, 8, platform::CSerial::Parity::kNone, platform::CSerial::StopBits::kOne),
       "Unable to set COM-port setting: 0x"},
      {port.SetupHandshaking(platform::CSerial::Handshake::kHardware), "Unable to set COM-port handshaking: 0x"},
      {port.SetMask(kPhonePortEventMask), "Unable to set COM-port event mask: 0x"},
      {port.SetupReadTimeouts(platform::CSerial::ReadTimeouts::kNonBlocking),
       "Unable to set COM-port read timeout: 0x"},
  };
  for (const Step& step : steps) {
    if (step.result != platform::kErrorSuccess) {
      TraceStream(ERROR) << step.failure << std::hex << step.result << std::dec << std::endl;
      return false;
    }
  }
  return true;
}
