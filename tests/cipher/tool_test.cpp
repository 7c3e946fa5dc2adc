#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_root.h"

extern char** environ;

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class CorvithTool : public testsupport::SystemRootTest {
 protected:
  // Runs bin/corvith with args, feeding stdinText; passphraseVariable, when
  // set, becomes CORVITH_PASSPHRASE (which is otherwise removed).
  Outcome Run(const std::vector<std::string>& args, const std::string& stdinText = "",
              const std::string* passphraseVariable = nullptr) {
    const auto in = m_root.path() / "stdin";
    const auto out = m_root.path() / "stdout";
    const auto err = m_root.path() / "stderr";
    std::ofstream(in, std::ios::binary) << stdinText;

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("CORVITH_PASSPHRASE=", 0) != 0) environment.emplace_back(*e);
    }
    if (passphraseVariable) environment.push_back("CORVITH_PASSPHRASE=" + *passphraseVariable);

    const std::string program = testsupport::BuiltProgram("corvith").string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    EXPECT_EQ(spawned, 0) << program;
    if (spawned != 0) return outcome;
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    outcome.out = Slurp(out);
    outcome.err = Slurp(err);
    return outcome;
  }

  static std::string Slurp(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::string WriteFile(const std::string& name, const std::string& content) {
    const auto path = m_root.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
};

TEST_F(CorvithTool, EnciphersAnArgumentAndDeciphersItFromStandardInput) {
  const Outcome encrypted = Run({"encrypt", "--passphrase", "s3cret", "Caf\u00e9 au lait"});
  ASSERT_EQ(encrypted.status, 0) << encrypted.err;
  ASSERT_EQ(encrypted.out.size(), 72u);  // 71 characters and a line break
  const Outcome decrypted = Run({"decrypt", "--passphrase=s3cret"}, encrypted.out);
  EXPECT_EQ(decrypted.status, 0) << decrypted.err;
  EXPECT_EQ(decrypted.out, "Caf\u00e9 au lait\n");
}

TEST_F(CorvithTool, TakesThePassphraseFromAFileOrTheEnvironment) {
  const std::string file = WriteFile("passphrase", "from somewhere safe\n");
  const std::string variable = "from somewhere safe";
  const Outcome viaFile = Run({"encrypt", "--passphrase-file", file}, "line of text\n");
  ASSERT_EQ(viaFile.status, 0) << viaFile.err;
  const Outcome viaVariable = Run({"encrypt", "line of text"}, "", &variable);
  ASSERT_EQ(viaVariable.status, 0) << viaVariable.err;
  EXPECT_EQ(viaFile.out, viaVariable.out) << "same passphrase, same text, same result";

  const std::string other = "another one";
  const Outcome optionWins = Run({"decrypt", "--passphrase-file=" + file}, viaFile.out, &other);
  EXPECT_EQ(optionWins.out, "line of text\n");
}

TEST_F(CorvithTool, WrongPassphraseOrMalformedTextFailsWithStatusOne) {
  const Outcome encrypted = Run({"encrypt", "--passphrase", "right", "a secret text"});
  ASSERT_EQ(encrypted.status, 0);
  for (const auto& [passphrase, text] : std::vector<std::pair<std::string, std::string>>{
           {"right", "0011-ZZ"}, {"right", "00112233"}, {"right", ""}}) {
    const Outcome outcome = Run({"decrypt", "--passphrase", passphrase, "--", text});
    EXPECT_EQ(outcome.status, 1) << text;
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("cannot decipher"), std::string::npos) << outcome.err;
  }
  const Outcome wrong = Run({"decrypt", "--passphrase", "wrong", encrypted.out});
  EXPECT_NE(wrong.out, "a secret text\n");
}

TEST_F(CorvithTool, UsageErrorsExitWithStatusTwoAndSayWhy) {
  const std::string variable = "pw";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{}, "missing command"},
      {{"scramble", "x"}, "unknown command"},
      {{"encrypt", "--passphrase"}, "needs a value"},
      {{"encrypt", "--colour", "x"}, "unknown option"},
      {{"encrypt", "--passphrase", "a", "--passphrase-file", "f", "x"}, "not both"},
      {{"encrypt", "one", "two"}, "more than one text"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Run(c.args, "", &variable);
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  }
  const Outcome noPassphrase = Run({"encrypt", "text"});
  EXPECT_EQ(noPassphrase.status, 2);
  EXPECT_NE(noPassphrase.err.find("no passphrase"), std::string::npos) << noPassphrase.err;
}

TEST_F(CorvithTool, UnreadablePassphraseFileExitsWithStatusThree) {
  const Outcome outcome = Run({"encrypt", "--passphrase-file", (m_root.path() / "missing").string(), "text"});
  EXPECT_EQ(outcome.status, 3);
  EXPECT_NE(outcome.err.find("cannot read passphrase file"), std::string::npos) << outcome.err;
}

TEST_F(CorvithTool, HelpNamesTheSafePassphraseSources) {
  const Outcome outcome = Run({"--help"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.out.find("--passphrase-file"), std::string::npos);
  EXPECT_NE(outcome.out.find("CORVITH_PASSPHRASE"), std::string::npos);
  EXPECT_NE(outcome.out.find("process list"), std::string::npos);
}

}  // namespace
