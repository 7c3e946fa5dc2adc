/*
 * Tests RunProgram and StartedProgram using /bin/sh scripts. It covers argument and input passing,
 * separate streams, outputs larger than a pipe holds, environment changes kept out of the parent,
 * the working directory, timeouts that kill a whole group, signals, start failures and PATH
 * lookup.
 */
#include "support/run_program.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_root.h"

namespace {

using testsupport::ProgramOptions;
using testsupport::ProgramResult;
using testsupport::RunProgram;

ProgramResult Shell(const std::string& script, const ProgramOptions& options = {}) {
  return RunProgram("/bin/sh", {"-c", script}, options);
}

TEST(RunProgram, PassesArgumentsAndInputAndKeepsTheStreamsApart) {
  ProgramOptions options;
  options.input = "first line\nsecond line\n";
  const ProgramResult result = Shell("cat; echo oops >&2; exit 7", options);
  // The aggregate fills exitCode, out and err while signal, timedOut and startError keep their
  // defaults, so operator== also checks that nothing else happened.
  EXPECT_EQ(result, (ProgramResult{7, "first line\nsecond line\n", "oops\n"}));

  const ProgramResult words =
      RunProgram("/bin/sh", {"-c", "printf '[%s]' \"$@\"", "sh", "two words", "", "a;b"});
  EXPECT_EQ(words, (ProgramResult{0, "[two words][][a;b]", ""}));
}

TEST(RunProgram, CollectsOutputsFarLargerThanAPipeHoldsWhileReadingLargeInput) {
  ProgramOptions options;
  // 3 << 20 is 3145728 bytes, far more than a pipe buffers at once.
  options.input.assign(3 << 20, 'x');
  const ProgramResult result = Shell("cat; head -c 2000000 /dev/zero >&2", options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, options.input);
  EXPECT_EQ(result.err, std::string(2000000, '\0'));
}

TEST(RunProgram, SetsOverridesAndRemovesVariablesOnlyInTheChild) {
  ::setenv("RUN_PROGRAM_KEPT", "kept", 1);
  ::setenv("RUN_PROGRAM_CHANGED", "ours", 1);
  ::setenv("RUN_PROGRAM_REMOVED", "there", 1);
  ProgramOptions options;
  options.environment = {
      {"RUN_PROGRAM_CHANGED", "theirs"}, {"RUN_PROGRAM_REMOVED", std::nullopt}, {"RUN_PROGRAM_NEW", "a=b c"}};
  const ProgramResult result =
      Shell("echo \"$RUN_PROGRAM_KEPT,$RUN_PROGRAM_CHANGED,${RUN_PROGRAM_REMOVED-unset},$RUN_PROGRAM_NEW\"",
            options);
  EXPECT_EQ(result, (ProgramResult{0, "kept,theirs,unset,a=b c\n", ""}));
  EXPECT_STREQ(std::getenv("RUN_PROGRAM_CHANGED"), "ours");
  EXPECT_STREQ(std::getenv("RUN_PROGRAM_REMOVED"), "there");
  EXPECT_EQ(std::getenv("RUN_PROGRAM_NEW"), nullptr);
}

TEST(RunProgram, RunsInTheGivenWorkingDirectory) {
  const testsupport::TempRoot folder;
  ProgramOptions options;
  options.workingDirectory = folder.path();
  // pwd -P resolves symlinks, so its output is compared with the canonical path in case the
  // temporary folder sits behind one.
  EXPECT_EQ(Shell("pwd -P", options).out, std::filesystem::canonical(folder.path()).string() + "\n");
}

TEST(RunProgram, KillsAProgramAndWhatItStartedWhenTheTimeoutPasses) {
  const testsupport::TempRoot folder;
  const std::filesystem::path marker = folder.path() / "grandchild-ran";
  ProgramOptions options;
  options.timeout = std::chrono::milliseconds(300);
  // The grandchild would leave a marker after a second unless it dies
  // with the group.
  const ProgramResult result =
      Shell("(sleep 1; touch '" + marker.string() + "') & echo started; sleep 30", options);
  EXPECT_TRUE(result.timedOut) << "ended by the time-out, not by its 30 s sleep";
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.exitCode, -1);
  EXPECT_EQ(result.out, "started\n");
  // Waiting 1.5 s outlasts the grandchild's 1 s sleep, so a surviving grandchild would have
  // created the marker by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(RunProgram, ReportsASignalThatEndedTheProgram) {
  // $$ is the shell itself, so the shell dies of SIGTERM and exitCode stays -1.
  const ProgramResult result = Shell("echo before; kill -TERM $$");
  EXPECT_EQ(result, (ProgramResult{-1, "before\n", "", SIGTERM}));
}

TEST(RunProgram, ReportsAProgramThatCannotBeStartedAndFindsBareNamesOnPath) {
  const ProgramResult missing = RunProgram("/nonexistent/program", {});
  EXPECT_EQ(missing.startError, ENOENT);
  EXPECT_EQ(missing.exitCode, -1);
  // A bare name goes through posix_spawnp's PATH search.
  EXPECT_EQ(RunProgram("sh", {"-c", "echo found"}).out, "found\n");
}

TEST(StartedProgram, RunsAlongsideTheTestAndIsKilledWhenDropped) {
  ProgramOptions options;
  options.input = "hello\n";
  testsupport::StartedProgram first;
  // The input is already in its memory file, so this child can run while another program is
  // started and finished.
  ASSERT_TRUE(first.Start("/bin/sh", {"-c", "read line; echo \"got $line\""}, options));
  const ProgramResult second = RunProgram("/bin/sh", {"-c", "echo second"});
  EXPECT_EQ(second.out, "second\n");
  EXPECT_EQ(first.Finish(), (ProgramResult{0, "got hello\n", ""}));

  pid_t pid = 0;
  {
    testsupport::StartedProgram endless;
    ASSERT_TRUE(endless.Start("/bin/sleep", {"30"}));
    pid = endless.pid();
  }
  // Signal 0 only probes the pid. A zombie would still answer 0, so -1 shows the destructor both
  // killed and reaped the child.
  EXPECT_EQ(::kill(pid, 0), -1) << "still running or not reaped";
}

}  // namespace
