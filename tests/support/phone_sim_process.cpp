/*
 * Starts the phone simulator through InteractiveProcess and learns from its log where it listens:
 * the loopback port of a network start, or the device of a serial start.
 */
#include "support/phone_sim_process.h"

#include "support/temp_root.h"

namespace testsupport {

using namespace std::chrono_literals;

bool PhoneSimProcess::Start(std::vector<std::string> args, Input input) {
  // Port 0 lets the simulator pick a free port, which it reports in the log line read below.
  args.insert(args.begin(), {"--address", "127.0.0.1", "--port", "0"});
  if (input == Input::kCommands) {
    args.insert(args.begin(), "--commands");
    if (!m_process.Start(BuiltProgram("phonesim"), args)) return false;
  } else {
    // As a background job or a service starts it: nothing to read on standard input.
    args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" </dev/null", BuiltProgram("phonesim").string()});
    // sh gets the program path as $0 and the other words as $@, takes standard input from
    // /dev/null and execs, so the child pid is the simulator's.
    if (!m_process.Start("/bin/sh", args)) return false;
  }
  const std::string line = m_process.WaitForLine("listening on 127.0.0.1:", 10s);
  const auto colon = line.rfind(':');
  if (line.empty() || colon == std::string::npos) return false;
  m_port = static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
  return true;
}

bool PhoneSimProcess::StartSerial(std::vector<std::string> args) {
  args.insert(args.begin(), {"--commands", "--serial"});
  if (!m_process.Start(BuiltProgram("phonesim"), args)) return false;
  constexpr std::string_view kReport = "serial device ";
  const std::string line = m_process.WaitForLine(std::string(kReport), 10s);
  const auto at = line.find(kReport);
  if (at == std::string::npos) return false;
  const std::string rest = line.substr(at + kReport.size());
  // The device is the word after the report, up to the next space or the end of the line.
  m_device = rest.substr(0, rest.find(' '));
  return !m_device.empty();
}

}  // namespace testsupport
