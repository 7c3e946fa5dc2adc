#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

// Programs started from Windows-style command lines. The line is split by
// SplitCommandLine and the program executed directly, never through a
// shell, so characters such as ';', '(' and ')' in a dialled number reach it
// unchanged. A program name without '/' is searched on PATH, then in the
// suite's ProgramFolder(). The child inherits the standard streams and the
// environment, no other descriptors.
namespace platform {

// A started child whose end can be awaited.
class ChildProcess {
 public:
  ChildProcess() = default;
  // Does not end the process. One still running is reaped in the background
  // when it ends, so it never lingers as a zombie.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Returns a Windows error: kErrorFileNotFound when the program cannot be
  // found, kErrorInvalidParameter for an empty line, or why exec failed.
  uint32_t Start(std::string_view commandLine);

  // Waits up to timeoutMs (kInfinite: no limit). True when it has ended;
  // *exitCode gets its exit status, or 128 + signal number when a signal
  // ended it.
  bool Wait(uint32_t timeoutMs, int* exitCode = nullptr);

  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  bool m_reaped = false;
  int m_exitCode = 0;
};

// Starts a program that runs on by itself: nobody waits for it and it is
// not our child (no zombie). *pid, if given, gets its process id.
uint32_t StartDetachedProcess(std::string_view commandLine, pid_t* pid = nullptr);

// Starts a program and waits for its end; *exitCode as ChildProcess::Wait.
uint32_t RunProcess(std::string_view commandLine, int* exitCode);

}  // namespace platform
