/*
 * Runs real programs through platform::RunProcess, ChildProcess and StartDetachedProcess and
 * checks what they get: quoted arguments split without a shell, lookup of a bare program name,
 * exit and signal codes, timed waits and an empty signal mask in started programs. The helper
 * zx_print_args is given in ZX_ARGS_OUT the file for its NUL-separated arguments and in
 * ZX_EXIT_CODE the code to exit with. ReceivedArguments reads that file back.
 */
#include "platform/process.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/wait_result.h"
#include "platform/win_errors.h"
#include "support/temp_root.h"

namespace {

class ProcessTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    m_output = m_root.path() / "args.out";
    setenv("ZX_ARGS_OUT", m_output.c_str(), 1);
    // Cleared so a value left by an earlier test does not change the exit code.
    unsetenv("ZX_EXIT_CODE");
  }

  std::vector<std::string> ReceivedArguments() const {
    std::ifstream in(m_output, std::ios::binary);
    std::vector<std::string> arguments;
    // NUL as separator lets arguments hold spaces, quotes and newlines.
    std::string argument;
    while (std::getline(in, argument, '\0')) arguments.push_back(argument);
    return arguments;
  }

  // Quotes the path so a build folder containing spaces stays one argument.
  static std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

  std::filesystem::path m_output;
};

TEST_F(ProcessTest, QuotedArgumentsAndShellCharactersArriveUnchangedWithoutShell) {
  const std::filesystem::path marker = m_root.path() / "marker";
  const std::string line = Quoted(testsupport::BuiltProgram("zx_print_args")) + " 0(30)12;touch " +
                           marker.string() + " \"two words\" \"say \\\"hi\\\"\" $HOME *";
  int exitCode = -1;
  ASSERT_EQ(platform::RunProcess(line, &exitCode), platform::kErrorSuccess);
  EXPECT_EQ(exitCode, 0);
  // Quotes group words and \" gives a literal quote, while ;, $ and * pass through as plain text.
  const std::vector<std::string> expected = {"0(30)12;touch", marker.string(), "two words",
                                             "say \"hi\"",    "$HOME",         "*"};
  EXPECT_EQ(ReceivedArguments(), expected);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "no shell ran the text after ';'";
}

TEST_F(ProcessTest, ProgramNameIsFoundInSuiteProgramFolderAndExitCodeIsReported) {
  setenv("ZX_EXIT_CODE", "7", 1);
  // Not on PATH: found in bin/ beside the module folder lib/zentavrix.
  const std::filesystem::path modules =
      testsupport::BuiltProgram("zx_print_args").parent_path() / "../lib/zentavrix";
  setenv("ZENTAVRIX_MODULE_PATH", modules.c_str(), 1);
  // PATH points nowhere, so only the module-path lookup can find the program.
  setenv("PATH", "/nonexistent", 1);
  platform::ChildProcess child;
  ASSERT_EQ(child.Start("zx_print_args one"), platform::kErrorSuccess);
  EXPECT_GT(child.pid(), 0);
  int exitCode = -1;
  ASSERT_TRUE(child.Wait(10000, &exitCode));
  EXPECT_EQ(exitCode, 7);
  EXPECT_EQ(ReceivedArguments(), std::vector<std::string>{"one"});
}

TEST_F(ProcessTest, MissingProgramIsReportedAsNotFound) {
  platform::ChildProcess child;
  EXPECT_EQ(child.Start("zx_no_such_program_here arg"), platform::kErrorFileNotFound);
  EXPECT_EQ(child.Start("/nonexistent/program"), platform::kErrorFileNotFound);
  // A line of blanks names no program and is rejected as an invalid parameter rather than as not
  // found.
  EXPECT_EQ(child.Start("   "), platform::kErrorInvalidParameter);
  pid_t pid = 0;
  EXPECT_EQ(platform::StartDetachedProcess("/nonexistent/program", &pid), platform::kErrorFileNotFound);
}

TEST_F(ProcessTest, TimedWaitReturnsWhileChildRunsAndSignalEndIsReported) {
  platform::ChildProcess child;
  ASSERT_EQ(child.Start("sleep 30"), platform::kErrorSuccess);
  // 50 ms is far shorter than the 30 s sleep, so the wait times out and returns false.
  EXPECT_FALSE(child.Wait(50));
  kill(child.pid(), SIGTERM);
  int exitCode = 0;
  ASSERT_TRUE(child.Wait(10000, &exitCode));
  // An end by signal is reported as 128 plus the signal number, 143 for SIGTERM.
  EXPECT_EQ(exitCode, 128 + SIGTERM);
}

TEST_F(ProcessTest, DetachedProcessRunsOnItsOwnAndIsNotOurChild) {
  pid_t pid = 0;
  ASSERT_EQ(
      platform::StartDetachedProcess(Quoted(testsupport::BuiltProgram("zx_print_args")) + " \"a;b\" c", &pid),
      platform::kErrorSuccess);
  EXPECT_GT(pid, 0);
  // waitpid fails with -1 for a process that is not a child of this one.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "not a child of ours";
  // Polls up to 1000 times at 10 ms, about 10 s, for the detached program to write both arguments.
  for (int i = 0; i < 1000 && ReceivedArguments().size() < 2; ++i) usleep(10000);
  EXPECT_EQ(ReceivedArguments(), (std::vector<std::string>{"a;b", "c"}));
}

// The signals a program has blocked, from its status in /proc.
std::string BlockedSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // Skips the spaces or tabs after the 7-character "SigBlk:" prefix and returns the hex mask.
    if (line.rfind("SigBlk:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 7));
  }
  return "unknown";
}

// A tool that takes SIGINT and SIGTERM through a signalfd blocks them in all
// its threads; the programs it starts must still be stoppable by them.
TEST_F(ProcessTest, StartedProgramsBlockNoSignalWhateverTheStarterBlocks) {
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  // Blocked in this thread, which starts the children, so they would inherit the mask unless the
  // start code clears it.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, nullptr), 0);

  platform::ChildProcess child;
  ASSERT_EQ(child.Start("sleep 30"), platform::kErrorSuccess);
  // Sixteen hex zeros is an empty mask.
  EXPECT_EQ(BlockedSignals(child.pid()), "0000000000000000");
  kill(child.pid(), SIGTERM);
  int exitCode = 0;
  ASSERT_TRUE(child.Wait(10000, &exitCode));
  EXPECT_EQ(exitCode, 128 + SIGTERM);

  pid_t detached = 0;
  ASSERT_EQ(platform::StartDetachedProcess("sleep 30", &detached), platform::kErrorSuccess);
  EXPECT_EQ(BlockedSignals(detached), "0000000000000000");
  // Detached, so it cannot be waited for; SIGKILL ends it whatever its mask.
  kill(detached, SIGKILL);
}

}  // namespace
