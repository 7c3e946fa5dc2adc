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
  // Starts it with `args` on a free loopback port; false when it does not
  // report one.
  bool Start(std::vector<std::string> args);

  // Types one command line.
  void Command(const std::string& line) { m_process.Command(line); }

  // The first log line from now on that contains `part`; empty after `timeout`.
  std::string WaitForLine(const std::string& part, std::chrono::milliseconds timeout) {
    return m_process.WaitForLine(part, timeout);
  }

  uint16_t port() const { return m_port; }

 private:
  InteractiveProcess m_process;  // ended by closing its input, killed if it hangs
  uint16_t m_port = 0;
};

}  // namespace testsupport
