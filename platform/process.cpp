/*
 * Starts programs from Windows-style command lines without a shell. Prepare splits the line,
 * resolves the program and builds argv before any process is created, so a child only has to exec.
 * ChildProcess spawns with posix_spawn and tracks pid, reaped flag and exit code: Wait awaits the
 * end without reaping, then reaps once and caches the code, and the destructor leaves a
 * still-running child to a detached reaper thread. StartDetachedProcess forks twice and learns the
 * outcome through two close-on-exec pipes; RunProcess is Start followed by an unbounded Wait.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "platform/errno_mapping.h"
#include "platform/module_path.h"
#include "platform/wait_result.h"
#include "platform/win_errors.h"

extern char** environ;

namespace platform {

namespace {

// stat follows symbolic links, so a link to an executable regular file counts; access checks
// execute permission for the real user.
bool IsExecutableFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

// PATH first, then the suite's own program folder; empty when not found.
std::string ResolveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;  // exec reports a missing one
  const char* path = std::getenv("PATH");
  const std::string folders = (path != nullptr && *path != '\0') ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = folders.find(':', start);
    std::filesystem::path candidate(
        folders.substr(start, end == std::string::npos ? std::string::npos : end - start));
    // With PATH "/usr/bin::/bin" and name "tool" the candidates are /usr/bin/tool, ./tool and
    // /bin/tool, then ProgramFolder()/tool.
    if (candidate.empty()) candidate = ".";  // an empty entry means the current folder
    candidate /= name;
    if (IsExecutableFile(candidate.string())) return candidate.string();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (const std::string candidate = (ProgramFolder() / name).string(); IsExecutableFile(candidate))
    return candidate;
  return {};
}

// What exec needs, prepared before any fork.
struct Program {
  std::string path;
  std::vector<std::string> arguments;
  // These point into the strings of `arguments` and end with the null entry exec needs, so
  // `arguments` must not change once argv is built.
  std::vector<char*> argv;
};

uint32_t Prepare(std::string_view commandLine, Program* program) {
  program->arguments = SplitCommandLine(commandLine);
  if (program->arguments.empty() || program->arguments[0].empty()) return kErrorInvalidParameter;
  program->path = ResolveProgram(program->arguments[0]);
  if (program->path.empty()) return kErrorFileNotFound;
  for (std::string& argument : program->arguments) program->argv.push_back(argument.data());
  program->argv.push_back(nullptr);
  return kErrorSuccess;
}

// An exit with status 3 gives 3, death by SIGKILL (9) gives 137; any other status, such as a
// stopped child, gives -1.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// True when the process ended within the deadline (it is still unreaped).
bool AwaitExit(pid_t pid, uint32_t timeoutMs) {
  const timespec deadline = MonotonicDeadline(timeoutMs);
  // A pidfd becomes readable when the process ends, so poll sleeps until then or until the
  // deadline; if it cannot be opened, the loop checks every 2 ms instead.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    siginfo_t info{};
    // WNOWAIT only looks: the child stays unreaped, so the waitpid in Wait still collects its
    // status.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      if (pidfd >= 0) close(pidfd);
      return true;
    }
    if (DeadlinePassed(deadline)) break;
    const timespec now = MonotonicDeadline(0);
    const long long remainingMs =
        (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000 + 1;
    if (pidfd >= 0) {
      pollfd entry{pidfd, POLLIN, 0};
      poll(&entry, 1, static_cast<int>(remainingMs));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(remainingMs < 2 ? remainingMs : 2));
    }
  }
  if (pidfd >= 0) close(pidfd);
  return false;
}

void WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Returns false on end of file or an error before `size` bytes arrived; StartDetachedProcess reads
// a closed exec pipe as a successful exec this way.
bool ReadAll(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (m_pid <= 0 || m_reaped) return;
  int status = 0;
  // A non-zero result means the child has ended and was just reaped, or cannot be waited for; zero
  // means it still runs.
  if (waitpid(m_pid, &status, WNOHANG) != 0) return;
  // Still running: whoever ends last, the process must be reaped.
  try {
    std::thread([pid = m_pid] {
      int ignored = 0;
      while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread it stays a zombie until this process ends.
  }
}

uint32_t ChildProcess::Start(std::string_view commandLine) {
  if (m_pid > 0 && !m_reaped) return kErrorBusy;
  Program program;
  if (const uint32_t error = Prepare(commandLine, &program); error != kErrorSuccess) return error;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A program starts with no signal blocked, whatever the starting thread
  // blocks (a tool that takes its signals through a signalfd blocks them).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int result =
      posix_spawn(&pid, program.path.c_str(), &actions, &attributes, program.argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself instead of setting errno; on failure the object's
  // state is left as it was.
  if (result != 0) return WinErrorFromErrno(result);
  m_pid = pid;
  m_reaped = false;
  m_exitCode = 0;
  return kErrorSuccess;
}

bool ChildProcess::Wait(uint32_t timeoutMs, int* exitCode) {
  if (m_pid <= 0) return false;
  if (!m_reaped) {
    // With a limit, the end is awaited without reaping first, so the blocking waitpid below
    // returns at once; with kInfinite, waitpid blocks directly.
    if (timeoutMs != kInfinite && !AwaitExit(m_pid, timeoutMs)) return false;
    int status = 0;
    pid_t result;
    while ((result = waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (result != m_pid) return false;
    m_reaped = true;
    m_exitCode = ExitCodeOf(status);
  }
  if (exitCode != nullptr) *exitCode = m_exitCode;
  return true;
}

uint32_t StartDetachedProcess(std::string_view commandLine, pid_t* pid) {
  Program program;
  if (const uint32_t error = Prepare(commandLine, &program); error != kErrorSuccess) return error;
  // Fork twice: the middle process ends at once, so the program is adopted
  // by init and never becomes our zombie. The middle reports the program's
  // pid (or why it could not fork) on one pipe; the program reports a failed
  // exec on the other, which a successful exec closes. Two pipes, because
  // the two writers' order is not known.
  int pidChannel[2];
  int execChannel[2];
  if (pipe2(pidChannel, O_CLOEXEC) != 0) return WinErrorFromErrno(errno);
  if (pipe2(execChannel, O_CLOEXEC) != 0) {
    const int error = errno;
    close(pidChannel[0]);
    close(pidChannel[1]);
    return WinErrorFromErrno(error);
  }
  const pid_t middle = fork();
  if (middle == 0) {
    close(pidChannel[0]);
    close(execChannel[0]);
    const pid_t grandchild = _Fork();
    if (grandchild == 0) {
      setsid();
      // Descriptors from 3 up are only marked close-on-exec rather than closed, so execChannel[1]
      // stays open to report a failed exec and vanishes when exec succeeds.
      close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execve(program.path.c_str(), program.argv.data(), environ);
      const int error = errno;
      WriteAll(execChannel[1], &error, sizeof error);
      _exit(127);
    }
    const int report[2] = {static_cast<int>(grandchild), grandchild < 0 ? errno : 0};
    WriteAll(pidChannel[1], report, sizeof report);
    _exit(0);
  }
  // Saved at once, before close can change errno; it is used only when the first fork failed.
  const int forkError = errno;
  close(pidChannel[1]);
  close(execChannel[1]);
  int report[2] = {-1, forkError};
  int execError = 0;
  if (middle > 0) {
    // The middle exits right after writing its report, so this wait is short and leaves no zombie
    // of it.
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    // If the middle wrote nothing, report keeps pid -1 and the call fails with EIO.
    if (!ReadAll(pidChannel[0], report, sizeof report)) report[1] = EIO;
    // This read ends only when every copy of the write end is closed: end of file means exec
    // succeeded and execError stays 0, while four bytes mean exec failed with that errno.
    if (report[0] > 0 && !ReadAll(execChannel[0], &execError, sizeof execError)) execError = 0;
  }
  close(pidChannel[0]);
  close(execChannel[0]);
  if (report[0] <= 0) return WinErrorFromErrno(report[1]);
  if (execError != 0) return WinErrorFromErrno(execError);
  if (pid != nullptr) *pid = report[0];
  return kErrorSuccess;
}

uint32_t RunProcess(std::string_view commandLine, int* exitCode) {
  ChildProcess child;
  if (const uint32_t error = child.Start(commandLine); error != kErrorSuccess) return error;
  // The result of Wait is not checked; with kInfinite it returns only once the child is reaped,
  // unless waitpid fails.
  child.Wait(kInfinite, exitCode);
  return kErrorSuccess;
}

}  // namespace platform
