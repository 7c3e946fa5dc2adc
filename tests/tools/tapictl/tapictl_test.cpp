#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_root.h"
#include "telephony/tapi_application.h"

extern char** environ;

namespace {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class TapictlTest : public testsupport::SystemRootTest {
 protected:
  // Runs tapictl with `args`, standard input from `input`.
  RunResult Tapictl(const std::vector<std::string>& args, const std::string& input = "") {
    const std::filesystem::path in = m_root.path() / "stdin.txt";
    const std::filesystem::path out = m_root.path() / "stdout.txt";
    const std::filesystem::path err = m_root.path() / "stderr.txt";
    std::ofstream(in) << input;
    const std::string program = testsupport::BuiltProgram("tapictl").string();
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    RunResult run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
  }

  void AddTestProvider() {
    const RunResult run = Tapictl({"providers", "add", "test_provider.tsp"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("added "), std::string::npos);
  }
};

// Asserts that `texts` occur in `output` in this order.
void ExpectInOrder(const std::string& output, const std::vector<std::string>& texts) {
  std::size_t at = 0;
  for (const std::string& text : texts) {
    const std::size_t found = output.find(text, at);
    ASSERT_NE(found, std::string::npos) << "missing (in order): " << text << "\n" << output;
    at = found + text.size();
  }
}

}  // namespace

TEST_F(TapictlTest, ListsTheLinesOfAnAddedProvider) {
  AddTestProvider();
  const RunResult providers = Tapictl({"providers"});
  EXPECT_EQ(providers.exitCode, 0);
  ExpectInOrder(providers.out, {" test_provider.tsp\n", "providers 1\n"});
  const RunResult lines = Tapictl({"lines"});
  ASSERT_EQ(lines.exitCode, 0) << lines.err;
  EXPECT_EQ(lines.out, "line 0 name=\"Test Line 0 – Süd\" provider=\"Zentavrix Test Provider\"\nlines 1\n");
}

TEST_F(TapictlTest, DialsAndPrintsTheCallStatesItReceivesUntilItHangsUp) {
  AddTestProvider();
  const RunResult run = Tapictl({"dial", "0", "+4969123", "--wait", "1"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ExpectInOrder(run.out, {"ok open device=0", "ok dial request=", "number=\"+4969123\"", "event LINE_REPLY request=",
                          " result=0", "state=LINECALLSTATE_DIALING", "state=LINECALLSTATE_PROCEEDING",
                          "state=LINECALLSTATE_CONNECTED", "ok drop", "state=LINECALLSTATE_DISCONNECTED",
                          "state=LINECALLSTATE_IDLE", "ok hangup"});
}

TEST_F(TapictlTest, AnswersAnIncomingCallFromItsInteractiveInput) {
  AddTestProvider();
  ::setenv("TEST_PROVIDER_RING", "0301234567", 1);
  const RunResult run = Tapictl({}, "open 0\nwait offering 5\nanswer\nwait connected 5\ncalls\nhangup\nquit\n");
  ::unsetenv("TEST_PROVIDER_RING");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  ExpectInOrder(run.out, {"ok open device=0", "event LINE_APPNEWCALL", "privilege=LINECALLPRIVILEGE_OWNER",
                          "state=LINECALLSTATE_OFFERING", "privilege=LINECALLPRIVILEGE_OWNER",
                          "caller=\"0301234567\" callerName=\"Anrufer Ölmann\"", "ok wait LINECALLSTATE_OFFERING",
                          "ok answer", "event LINE_REPLY", "state=LINECALLSTATE_CONNECTED", "ok wait LINECALLSTATE_CONNECTED",
                          "\ncall ", "state=LINECALLSTATE_CONNECTED\n",
                          "state=LINECALLSTATE_IDLE", "ok hangup"});
}

TEST_F(TapictlTest, SetsTheLocationThatOtherProcessesRead) {
  const RunResult run = Tapictl({"location", "set", "--country", "49", "--city", "69"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("current name=\"My Location\" country=49 city=69"), std::string::npos) << run.out;
  char country[8];
  char city[8];
  ASSERT_EQ(tapiGetLocationInfoA(country, city), 0);
  EXPECT_STREQ(country, "49");
  EXPECT_STREQ(city, "69");
  const RunResult bad = Tapictl({"location", "set", "--city", "0 69"});
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_NE(bad.err.find("LINEERR_INVALPARAM"), std::string::npos) << bad.err;
}

TEST_F(TapictlTest, RemovesAProviderByFileNameAndRefusesAnUnknownOne) {
  AddTestProvider();
  const RunResult again = Tapictl({"providers", "add", "TEST_PROVIDER.TSP"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("LINEERR_NOMULTIPLEINSTANCE"), std::string::npos);
  EXPECT_EQ(Tapictl({"providers", "remove", "Test_Provider.tsp"}).exitCode, 0);
  EXPECT_NE(Tapictl({"providers"}).out.find("providers 0"), std::string::npos);
  EXPECT_EQ(Tapictl({"providers", "remove", "test_provider.tsp"}).exitCode, 1);
  const RunResult help = Tapictl({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: tapictl"), std::string::npos);
}
