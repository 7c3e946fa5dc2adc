/*
 * Runs the built corvith program as a child process with chosen arguments, standard input and
 * CORVITH_PASSPHRASE variable, then checks its exit status and output. Enciphering and then
 * deciphering returns the text. The passphrase can come from an option, a file or the environment,
 * and the option wins over the environment. Status 1 marks a text that cannot be deciphered or a
 * passphrase file that cannot be read, and status 2 marks a usage error.
 */
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_root.h"

namespace {

using Outcome = testsupport::ProgramResult;

class CorvithTool : public testsupport::SystemRootTest {
 protected:
  // Runs bin/corvith with args, feeding stdinText; passphraseVariable, when
  // set, becomes CORVITH_PASSPHRASE (which is otherwise removed).
  static Outcome Run(const std::vector<std::string>& args, const std::string& stdinText = "",
                     const std::string* passphraseVariable = nullptr) {
    testsupport::ProgramOptions options;
    options.input = stdinText;
    // Mapping the variable to nullopt removes it, so a value inherited from the test's own
    // environment cannot supply a passphrase.
    options.environment["CORVITH_PASSPHRASE"] =
        passphraseVariable ? std::optional<std::string>(*passphraseVariable) : std::nullopt;
    const auto program = testsupport::BuiltProgram("corvith");
    Outcome outcome = testsupport::RunProgram(program, args, options);
    // A non-zero start error means the program never ran, so its exit code and output would be
    // meaningless.
    EXPECT_EQ(outcome.startError, 0) << program;
    return outcome;
  }

  std::string WriteFile(const std::string& name, const std::string& content) {
    const auto path = m_root.path() / name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
};

TEST_F(CorvithTool, EnciphersAnArgumentAndDeciphersItFromStandardInput) {
  const Outcome encrypted = Run({"encrypt", "--passphrase", "s3cret", "Caf\u00e9 au lait"});
  ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;
  ASSERT_EQ(encrypted.out.size(), 72u);  // 71 characters and a line break
  // The enciphered line, line break included, is fed back on standard input. The
  // "--passphrase=value" form is accepted as well as a separate value.
  const Outcome decrypted = Run({"decrypt", "--passphrase=s3cret"}, encrypted.out);
  EXPECT_EQ(decrypted.exitCode, 0) << decrypted.err;
  EXPECT_EQ(decrypted.out, "Caf\u00e9 au lait\n");
}

TEST_F(CorvithTool, TakesThePassphraseFromAFileOrTheEnvironment) {
  const std::string file = WriteFile("passphrase", "from somewhere safe\n");
  const std::string variable = "from somewhere safe";
  const Outcome viaFile = Run({"encrypt", "--passphrase-file", file}, "line of text\n");
  ASSERT_EQ(viaFile.exitCode, 0) << viaFile.err;
  const Outcome viaVariable = Run({"encrypt", "line of text"}, "", &variable);
  ASSERT_EQ(viaVariable.exitCode, 0) << viaVariable.err;
  // The outputs match although the file's passphrase ends in a line break and the text came once
  // from standard input and once as an argument. So those trailing breaks are not part of the
  // passphrase or the text, and equal inputs encipher to equal output.
  EXPECT_EQ(viaFile.out, viaVariable.out) << "same passphrase, same text, same result";

  const std::string other = "another one";
  // The environment holds a different passphrase, so getting the text back shows that the file
  // option takes precedence over the variable.
  const Outcome optionWins = Run({"decrypt", "--passphrase-file=" + file}, viaFile.out, &other);
  EXPECT_EQ(optionWins.out, "line of text\n");
}

TEST_F(CorvithTool, WrongPassphraseOrMalformedTextFailsWithStatusOne) {
  const Outcome encrypted = Run({"encrypt", "--passphrase", "right", "a secret text"});
  ASSERT_EQ(encrypted.exitCode, 0);
  // Text with a non-hex character, hex that is no ciphertext and empty text must each fail. The
  // "--" makes the next argument the text even when it is empty.
  for (const auto& [passphrase, text] : std::vector<std::pair<std::string, std::string>>{
           {"right", "0011-ZZ"}, {"right", "00112233"}, {"right", ""}}) {
    const Outcome outcome = Run({"decrypt", "--passphrase", passphrase, "--", text});
    EXPECT_EQ(outcome.exitCode, 1) << text;
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("cannot decipher"), std::string::npos) << outcome.err;
  }
  const Outcome wrong = Run({"decrypt", "--passphrase", "wrong", encrypted.out});
  // Only the absence of the original text is checked here; the exit status for a wrong passphrase
  // is not asserted.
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
    // The variable supplies a passphrase, so each case fails for its listed reason and not for a
    // missing passphrase.
    const Outcome outcome = Run(c.args, "", &variable);
    EXPECT_EQ(outcome.exitCode, 2) << c.message;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  }
  // With no option, no file and no variable, the missing passphrase is itself a usage error with
  // status 2.
  const Outcome noPassphrase = Run({"encrypt", "text"});
  EXPECT_EQ(noPassphrase.exitCode, 2);
  EXPECT_NE(noPassphrase.err.find("no passphrase"), std::string::npos) << noPassphrase.err;
}

TEST_F(CorvithTool, UnreadablePassphraseFileIsAFailureWithItsReason) {
  // The command line is well formed and the reading fails only at run time, so the status is 1
  // rather than 2.
  const Outcome outcome = Run({"encrypt", "--passphrase-file", (m_root.path() / "missing").string(), "text"});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_NE(outcome.err.find("cannot read passphrase file"), std::string::npos) << outcome.err;
}

TEST_F(CorvithTool, HelpNamesTheSafePassphraseSources) {
  const Outcome outcome = Run({"--help"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_NE(outcome.out.find("--passphrase-file"), std::string::npos);
  EXPECT_NE(outcome.out.find("CORVITH_PASSPHRASE"), std::string::npos);
  // The help text must also contain the phrase "process list" besides the file option and the
  // variable.
  EXPECT_NE(outcome.out.find("process list"), std::string::npos);
}

}  // namespace
