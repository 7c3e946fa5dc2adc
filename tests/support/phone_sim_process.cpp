#include "support/phone_sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_root.h"

namespace testsupport {

using namespace std::chrono_literals;

PhoneSimProcess::~PhoneSimProcess() {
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

bool PhoneSimProcess::Start(std::vector<std::string> args) {
  args.insert(args.begin(), {"--address", "127.0.0.1", "--port", "0"});
  if (!Spawn(std::move(args))) return false;
  const std::string line = WaitForLine("listening on 127.0.0.1:", 10s);
  const auto colon = line.rfind(':');
  if (line.empty() || colon == std::string::npos) return false;
  m_port = static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
  return true;
}

bool PhoneSimProcess::StartSerial(std::vector<std::string> args) {
  args.insert(args.begin(), "--serial");
  if (!Spawn(std::move(args))) return false;
  constexpr std::string_view kReport = "serial device ";
  const std::string line = WaitForLine(std::string(kReport), 10s);
  const auto at = line.find(kReport);
  if (at == std::string::npos) return false;
  const std::string rest = line.substr(at + kReport.size());
  m_device = rest.substr(0, rest.find(' '));
  return !m_device.empty();
}

bool PhoneSimProcess::Spawn(std::vector<std::string> args) {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  const std::string program = BuiltProgram("phonesim").string();
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  m_pid = fork();
  if (m_pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  m_in = in[1];
  m_out = out[0];
  return m_pid > 0;
}

int PhoneSimProcess::Terminate() {
  if (m_pid <= 0) return -1;
  kill(m_pid, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 250 && (ended = waitpid(m_pid, &status, WNOHANG)) == 0; ++i) usleep(20 * 1000);
  if (ended == 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
  }
  m_pid = -1;
  return ended == 0 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
}

void PhoneSimProcess::Command(const std::string& line) {
  const std::string text = line + "\n";
  ASSERT_EQ(write(m_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::string PhoneSimProcess::WaitForLine(const std::string& part, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
      std::string line = m_pending.substr(0, end);
      m_pending.erase(0, end + 1);
      if (line.find(part) != std::string::npos) return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return {};
    pollfd reading{m_out, POLLIN, 0};
    if (poll(&reading, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(m_out, buffer, sizeof(buffer));
    if (n <= 0) return {};
    m_pending.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace testsupport
