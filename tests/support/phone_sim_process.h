#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The phone simulator as a child process with its standard input and output
// on pipes, so a test types commands and reads its log line by line.
class PhoneSimProcess {
 public:
  PhoneSimProcess() = default;
  PhoneSimProcess(const PhoneSimProcess&) = delete;
  PhoneSimProcess& operator=(const PhoneSimProcess&) = delete;
  // Ends it by closing its input; one that hangs is killed.
  ~PhoneSimProcess();

  // Starts it with `args` on a free loopback port; false when it does not
  // report one.
  bool Start(std::vector<std::string> args);

  // Starts it in serial mode with `args` (a new pseudo-terminal unless they
  // name a --device); false when it does not report its device.
  bool StartSerial(std::vector<std::string> args);

  // Types one command line.
  void Command(const std::string& line);

  // Asks it to end with SIGTERM (as with --no-input); its exit status, or -1
  // when it did not end by itself within 5 s (then it is killed).
  int Terminate();

  // The first log line from now on that contains `part`; empty after `timeout`.
  std::string WaitForLine(const std::string& part, std::chrono::milliseconds timeout);

  uint16_t port() const { return m_port; }
  const std::string& device() const { return m_device; }

 private:
  // Runs phonesim with `args`, its standard input and output on pipes.
  bool Spawn(std::vector<std::string> args);

  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  uint16_t m_port = 0;
  std::string m_device;
  std::string m_pending;
};

}  // namespace testsupport
