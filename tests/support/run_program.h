#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

// How to run a program besides its arguments.
struct ProgramOptions {
  std::string input;  // its whole standard input
  // Variables to set (a value) or remove (nullopt); all others are inherited
  // from this process as they are at the start.
  std::map<std::string, std::optional<std::string>> environment;
  std::filesystem::path workingDirectory;  // empty: ours
  // After this long the program and what it started are killed.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

// How a run ended and what the program wrote.
struct ProgramResult {
  int exitCode = -1;  // its exit status; -1 when it did not exit by itself
  std::string out;
  std::string err;
  int signal = 0;         // the signal that ended it, 0 when it exited
  bool timedOut = false;  // killed because the timeout passed
  int startError = 0;     // errno when it could not be started at all

  bool operator==(const ProgramResult&) const = default;
};

// Readable failure messages for gtest.
void PrintTo(const ProgramResult& result, std::ostream* os);

// A program running in its own process group while the test goes on.
// Standard output and error go to anonymous in-memory files, so a program
// that writes much never blocks on a reader. A program still running when
// the object goes is killed and reaped.
class StartedProgram {
 public:
  StartedProgram() = default;
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  // Starts `program` (a path; a bare name is searched on PATH) with `args`.
  // False when it could not be started; Finish() then reports startError.
  bool Start(const std::filesystem::path& program, const std::vector<std::string>& args,
             const ProgramOptions& options = {});

  // Waits for the end (at most the timeout from the start, then kills it)
  // and collects what it wrote. Call once after Start.
  ProgramResult Finish();

  pid_t pid() const { return m_pid; }

 private:
  void CloseFiles();

  pid_t m_pid = -1;
  int m_out = -1;  // memory file behind its standard output
  int m_err = -1;  // and behind its standard error
  int m_startError = 0;
  std::chrono::steady_clock::time_point m_deadline;
};

// Runs `program` with `args` to its end (or its timeout).
ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProgramOptions& options = {});

}  // namespace testsupport
