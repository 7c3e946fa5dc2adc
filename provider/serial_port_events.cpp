#include "provider/serial_port_events.h"

#include "common/trace_log.h"
#include "platform/serial/serial.h"

namespace {

const char* OnOff(bool on) {
  return on ? "on" : "off";
}

// The error flags a line error can carry, in the order they are traced.
// Linux reports no I/O device error, unsupported mode or full output
// buffer, so those never appear.
struct LineError {
  uint32_t flag;
  const char* text;
};
constexpr LineError kLineErrors[] = {
    {platform::kCeBreak, "### ERROR: Break condition"},
    {platform::kCeFrame, "### ERROR: Framing error"},
    {platform::kCeOverrun, "### ERROR: Buffer overrun"},
    {platform::kCeRxOver, "### ERROR: Input buffer overflow"},
    {platform::kCeRxParity, "### ERROR: Input parity error"},
};

}  // namespace

void TraceSerialPortEvents(platform::CSerial& port, uint32_t events) {
  if (events & platform::kEvBreak) TraceStream(WARNING) << "### BREAK received ###" << std::endl;
  if (events & platform::kEvCts)
    TraceStream(INFO) << "### Clear to send " << OnOff(port.GetCTS()) << " ###" << std::endl;
  if (events & platform::kEvDsr)
    TraceStream(INFO) << "### Data set ready " << OnOff(port.GetDSR()) << " ###" << std::endl;
  if (events & platform::kEvRing) TraceStream(INFO) << "### RING ###" << std::endl;
  if (events & platform::kEvRlsd)
    TraceStream(INFO) << "### RLSD/CD " << OnOff(port.GetRLSD()) << " ###" << std::endl;
  if (events & platform::kEvErr) {
    const uint32_t errors = port.GetError();
    bool known = false;
    for (const LineError& error : kLineErrors) {
      if (errors & error.flag) {
        TraceStream(ERROR) << error.text << std::endl;
        known = true;
      }
    }
    if (!known) TraceStream(ERROR) << "### ERROR: Unknown" << std::endl;
  }
}
