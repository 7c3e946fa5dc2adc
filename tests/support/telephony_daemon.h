#pragma once

#include <string>
#include <vector>

#include "support/run_program.h"

namespace testsupport {

// telephonyd from the build tree, serving the current system root. Start
// returns once it answers on its socket; the destructor stops it.
class TelephonyDaemon {
 public:
  TelephonyDaemon() = default;
  ~TelephonyDaemon();
  TelephonyDaemon(const TelephonyDaemon&) = delete;
  TelephonyDaemon& operator=(const TelephonyDaemon&) = delete;

  // False when it ended or did not answer within 10 s.
  bool Start(const std::vector<std::string>& args = {}, const ProgramOptions& options = {});
  // Ends it with SIGTERM and collects what it wrote (exit code 0 when it stopped in order).
  ProgramResult Stop();
  bool Running() const { return m_running; }
  pid_t pid() const { return m_program.pid(); }

 private:
  StartedProgram m_program;
  bool m_running = false;
};

}  // namespace testsupport
