#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A program as a child process with its standard input and output on pipes,
// so a test types command lines and reads what it prints line by line.
// Standard error stays the test's.
class InteractiveProcess {
 public:
  InteractiveProcess() = default;
  InteractiveProcess(const InteractiveProcess&) = delete;
  InteractiveProcess& operator=(const InteractiveProcess&) = delete;
  // Ends it by closing its input; one that has not ended after two seconds
  // is killed.
  ~InteractiveProcess();

  // Starts `program` with `args`; false when it cannot be started.
  bool Start(const std::filesystem::path& program, const std::vector<std::string>& args);

  // Types one command line.
  void Command(const std::string& line);

  // The first output line from now on that contains `part`; empty after
  // `timeout` or at the end of the output. Lines passed over are gone.
  std::string WaitForLine(const std::string& part, std::chrono::milliseconds timeout);

  // Reads what it has written so far, without waiting, and forgets it with
  // every line kept so far: a long run then neither fills the pipe (which
  // would stop the program) nor the list.
  void Discard();

  // Every output line read so far, in order, those passed over included.
  const std::vector<std::string>& lines() const { return m_lines; }

  // Kills it at once (SIGKILL) and reaps it.
  void Kill();

  // Asks it to end with SIGTERM; its exit status, or -1 when it did not end
  // by itself within 5 s (then it is killed) or ended by a signal.
  int Terminate();

  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  std::string m_pending;  // output read but not yet cut into lines
  std::vector<std::string> m_lines;
};

}  // namespace testsupport
