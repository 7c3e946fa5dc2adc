/*
 * Runs a program as a child with its standard input and output on pipes and turns its output into
 * lines for tests. Start forks and execs, Command writes to the input pipe, and WaitForLine and
 * Discard read the output pipe through m_pending, cutting complete lines into m_lines. Kill and
 * Terminate reap the child and set m_pid to -1, so the destructor then skips it.
 */
#include "support/interactive_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testsupport {

using namespace std::chrono_literals;

// Closing the input first lets the program see end of input. It then gets 100 polls of 20 ms, 2 s
// in all. The output pipe stays open until the child is reaped.
InteractiveProcess::~InteractiveProcess() {
  if (m_in >= 0) close(m_in);
  if (m_pid > 0) {
    int status = 0;
    for (int i = 0; i < 100 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) usleep(20 * 1000);
    if (waitpid(m_pid, &status, WNOHANG) == 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
    }
  }
  if (m_out >= 0) close(m_out);
}

bool InteractiveProcess::Start(const std::filesystem::path& program, const std::vector<std::string>& args) {
  int in[2];
  int out[2];
  // O_CLOEXEC keeps the pipe ends out of the executed program; only the copies dup2 puts on
  // descriptors 0 and 1 survive exec.
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  std::vector<std::string> words = args;
  words.insert(words.begin(), program.string());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  m_pid = fork();
  if (m_pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    // A failed exec ends the child with status 127, which the test sees as end of output.
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  m_in = in[1];
  m_out = out[0];
  return m_pid > 0;
}

void InteractiveProcess::Command(const std::string& line) {
  const std::string text = line + "\n";
  ASSERT_EQ(write(m_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::string InteractiveProcess::WaitForLine(const std::string& part, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Complete lines already read are checked before any wait. Every cut line is recorded in
    // m_lines, matching or not, and a trailing partial line stays in m_pending.
    for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
      std::string line = m_pending.substr(0, end);
      m_pending.erase(0, end + 1);
      m_lines.push_back(line);
      if (line.find(part) != std::string::npos) return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return {};
    pollfd reading{m_out, POLLIN, 0};
    // A timed-out or interrupted poll loops back, so the deadline check above decides when to give
    // up.
    if (poll(&reading, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(m_out, buffer, sizeof(buffer));
    if (n <= 0) return {};
    m_pending.append(buffer, static_cast<std::size_t>(n));
  }
}

void InteractiveProcess::Discard() {
  char buffer[4096];
  pollfd reading{m_out, POLLIN, 0};
  while (poll(&reading, 1, 0) > 0 && read(m_out, buffer, sizeof(buffer)) > 0) {
  }
  m_pending.clear();
  m_lines.clear();
}

void InteractiveProcess::Kill() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

int InteractiveProcess::Terminate() {
  if (m_pid <= 0) return -1;
  kill(m_pid, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  // 250 tries of 20 ms give the 5 s; ended stays 0 when no try saw the child end.
  for (int i = 0; i < 250 && (ended = waitpid(m_pid, &status, WNOHANG)) == 0; ++i) usleep(20 * 1000);
  if (ended == 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
  }
  m_pid = -1;
  return ended == 0 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
}

}  // namespace testsupport
