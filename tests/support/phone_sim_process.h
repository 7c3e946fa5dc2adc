#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/interactive_process.h"

namespace testsupport {

// The phone simulator as a child process with its standard input and output
// on pipes, so a test types commands and reads its log line by line.
class PhoneSimProcess {
 public:
  // Where its commands come from: the test's pipe, or nothing (standard
  // input at its end, not a terminal, as for a background job).
  enum class Input { kCommands, kNone };

  // Starts it with `args` on a free loopback port; false when it does not
  // report one.
  bool Start(std::vector<std::string> args, Input input = Input::kCommands);

  // Starts it in serial mode with `args` (a new pseudo-terminal unless they
  // name a --device); false when it does not report its device.
  bool StartSerial(std::vector<std::string> args);

  // Types one command line.
  void Command(const std::string& line) { m_process.Command(line); }

  // Asks it to end with SIGTERM (as with --no-input); its exit status, or -1
  // when it did not end by itself within 5 s (then it is killed).
  int Terminate() { return m_process.Terminate(); }

  // The first log line from now on that contains `part`; empty after `timeout`.
  std::string WaitForLine(const std::string& part, std::chrono::milliseconds timeout) {
    return m_process.WaitForLine(part, timeout);
  }

  // Forgets its log so far (see InteractiveProcess::Discard).
  void Discard() { m_process.Discard(); }

  uint16_t port() const { return m_port; }
  const std::string& device() const { return m_device; }

 private:
  InteractiveProcess m_process;  // ended by closing its input, killed if it hangs
  uint16_t m_port = 0;
  std::string m_device;
};

}  // namespace testsupport
