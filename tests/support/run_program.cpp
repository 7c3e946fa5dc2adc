/*
 * Runs a child with posix_spawnp in its own process group, with its standard input, output and
 * error backed by anonymous memory files. Start writes the input, builds argv and the environment,
 * and spawns. Finish waits until the child ends or the deadline fixed at Start passes, kills the
 * group on timeout, reaps, and reads both outputs back. The destructor kills and reaps a child
 * that Finish never collected.
 */
#include "support/run_program.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// Loops over short writes and retries on EINTR. A write that returns 0 counts as failure, so the
// loop cannot spin forever.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

std::string ReadFromStart(int fd) {
  std::string text;
  // The child wrote through a dup of this descriptor, which shares its file offset. The offset
  // therefore sits at the end and must go back to 0 before reading.
  if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) return text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Our environment with `changes` applied, as "NAME=value" entries.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // The name is the text before the first '='. Any name listed in `changes` is dropped here, so
    // nullopt removes it and a value replaces it. Example: A=1, B=2, C=3 with changes {A: x, B:
    // nullopt} gives C=3, A=x.
    if (!changes.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

// True when `pid` has ended before `deadline` (it stays unreaped).
bool AwaitEnd(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  // WNOWAIT leaves the child waitable so Reap can still collect its status. A pidfd turns readable
  // when the process ends, so poll sleeps until then. Without a pidfd the loop checks every 5 ms.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      ended = true;
      break;
    }
    // Rounding up turns a sub-millisecond remainder into 1 ms instead of 0, which would end the
    // wait early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (pidfd >= 0) {
      pollfd entry{pidfd, POLLIN, 0};
      poll(&entry, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    }
  }
  if (pidfd >= 0) close(pidfd);
  return ended;
}

int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

void PrintTo(const ProgramResult& result, std::ostream* os) {
  *os << "exit " << result.exitCode;
  if (result.signal != 0) *os << ", signal " << result.signal;
  if (result.timedOut) *os << ", timed out";
  if (result.startError != 0) *os << ", not started: " << std::strerror(result.startError);
  *os << ", out \"" << result.out << "\", err \"" << result.err << "\"";
}

StartedProgram::~StartedProgram() {
  if (m_pid > 0) {
    // The child leads its own group (pgroup 0 at spawn), so the negative pid also kills whatever
    // it started.
    kill(-m_pid, SIGKILL);
    Reap(m_pid);
  }
  CloseFiles();
}

void StartedProgram::CloseFiles() {
  for (int* fd : {&m_out, &m_err}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

bool StartedProgram::Start(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const ProgramOptions& options) {
  // The timeout counts from Start, not from Finish.
  m_deadline = std::chrono::steady_clock::now() + options.timeout;
  const int in = memfd_create("stdin", MFD_CLOEXEC);
  m_out = memfd_create("stdout", MFD_CLOEXEC);
  m_err = memfd_create("stderr", MFD_CLOEXEC);
  if (in < 0 || m_out < 0 || m_err < 0 || !WriteAll(in, options.input) || lseek(in, 0, SEEK_SET) != 0) {
    // errno can be 0 when WriteAll stopped on a zero-length write, so EIO is reported in that
    // case.
    m_startError = errno != 0 ? errno : EIO;
    if (in >= 0) close(in);
    CloseFiles();
    return false;
  }

  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> environment = ChildEnvironment(options.environment);
  std::vector<char*> argv;
  // argv and envp point into `words` and `environment`, so both must outlive the spawn call.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, m_out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, m_err, STDERR_FILENO);
  // The dup2 targets 0 to 2 lose close-on-exec, and every other descriptor from 3 up is closed in
  // the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  }
  // Its own process group, so a timeout also ends what it started.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  // posix_spawnp searches PATH when argv[0] has no slash. It returns an error number instead of
  // setting errno.
  const int result = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(in);
  if (result != 0) {
    m_startError = result;
    CloseFiles();
    return false;
  }
  m_pid = pid;
  return true;
}

ProgramResult StartedProgram::Finish() {
  ProgramResult result;
  result.startError = m_startError;
  if (m_pid <= 0) return result;
  if (!AwaitEnd(m_pid, m_deadline)) {
    result.timedOut = true;
    kill(-m_pid, SIGKILL);
  }
  const int status = Reap(m_pid);
  // The child is reaped, so the destructor must not kill or wait for it again.
  m_pid = -1;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = ReadFromStart(m_out);
  result.err = ReadFromStart(m_err);
  CloseFiles();
  return result;
}

ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProgramOptions& options) {
  StartedProgram started;
  // Start's result can be ignored because Finish reports startError.
  started.Start(program, args, options);
  return started.Finish();
}

}  // namespace testsupport
