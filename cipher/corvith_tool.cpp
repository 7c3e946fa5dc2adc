// corvith: enciphers or deciphers one text from the command line.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/corvith_class.h"
#include "cli/standard_options.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // nothing enciphered or deciphered, or the input unreadable
// Read only when neither passphrase option is given.
constexpr const char* kPassphraseVariable = "CORVITH_PASSPHRASE";

constexpr cli::ProgramText kProgram{
    "corvith", "Usage: corvith encrypt|decrypt [PASSPHRASE OPTION] [--] [TEXT]\n",
    "Enciphers TEXT under a passphrase into hexadecimal groups (\"0A1B2C3D-...\"),\n"
    "or deciphers such a text. Without TEXT the text is read from standard input\n"
    "(one trailing line break is dropped). The result is written to standard output.\n"
    "Only characters U+0000 to U+00FF survive; of others only the low byte is kept.\n"
    "\n"
    "Passphrase (exactly one source; only its first 32 characters count):\n"
    "  --passphrase-file FILE  read it from FILE (one trailing line break dropped)\n"
    "  CORVITH_PASSPHRASE      environment variable, used when no option is given\n"
    "  --passphrase TEXT       on the command line: other users can see it in the\n"
    "                          process list, prefer the two above\n"
    "\n"
    "  -h, --help              show this text\n"
    "  --version               show the version\n"
    "\n"
    "Exit status: 0 done; 1 failed, the reason on standard error (nothing could be\n"
    "enciphered or deciphered: empty text, wrong passphrase, malformed hexadecimal\n"
    "text; or the input could not be read); 2 wrong usage.\n"
    "\n"
    "Note: a wrong passphrase is not always detected; it may give wrong characters.\n"};

// Each optional tells "not given" apart from "given empty": "--passphrase=" sets an empty
// passphrase, so the environment variable is skipped and Run then reports that there is no
// passphrase.
struct Options {
  bool encrypt = true;
  std::optional<std::string> passphrase;
  std::optional<std::string> passphraseFile;
  std::optional<std::string> text;
};

int UsageError(const std::string& message) {
  return cli::UsageError(kProgram, message);
}

void DropTrailingLineBreak(std::string& text) {
  // Drops "\n" and then "\r": "abc\r\n" and "abc\r" both become "abc", while "abc\n\n" keeps one
  // "\n".
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
}

std::optional<std::string> ReadAll(std::istream& in) {
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // Only bad() counts as a read failure; empty input gives an empty text, which the cipher then
  // rejects.
  if (in.bad()) return std::nullopt;
  std::string text = buffer.str();
  DropTrailingLineBreak(text);
  return text;
}

// Parses the arguments; returns an exit status to stop with, or nothing to go on.
std::optional<int> Parse(int argc, char** argv, Options& options) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // Help is looked for before the command is checked, so "-h" works without a command; the scan
  // stops at "--", so a text "-h" after it is kept.
  for (const auto arg : args) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") return cli::ShowHelp(kProgram);
  }
  if (args.empty()) return UsageError("missing command: encrypt or decrypt");
  if (args[0] == "encrypt") {
    options.encrypt = true;
  } else if (args[0] == "decrypt") {
    options.encrypt = false;
  } else {
    return UsageError("unknown command '" + std::string(args[0]) + "'");
  }

  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Anything beginning with "--passphrase" but matching neither name, such as "--passphrasex",
    // is refused; "--passphrase-file=x" matches only the longer name, because "--passphrase=" is
    // not a prefix of it.
    if (!optionsEnded && arg.starts_with("--passphrase")) {
      std::optional<std::string>* target = nullptr;
      std::string_view name;
      for (const std::string_view candidate : {"--passphrase", "--passphrase-file"}) {
        if (arg == candidate || arg.starts_with(std::string(candidate) + "=")) name = candidate;
      }
      if (name.empty()) return UsageError("unknown option '" + std::string(arg) + "'");
      target = name == "--passphrase" ? &options.passphrase : &options.passphraseFile;
      if (*target) return UsageError(std::string(name) + " given twice");
      // "--passphrase=abc" gives "abc"; otherwise the next argument is taken as the value even
      // when it starts with "-".
      if (arg.size() > name.size()) {
        *target = std::string(arg.substr(name.size() + 1));
      } else if (i + 1 < args.size()) {
        *target = std::string(args[++i]);
      } else {
        return UsageError(std::string(name) + " needs a value");
      }
      continue;
    }
    // A lone "-" counts as the text, and after "--" so does anything starting with "-".
    if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
      return UsageError("unknown option '" + std::string(arg) + "'");
    }
    if (options.text) return UsageError("more than one text given");
    options.text = std::string(arg);
  }
  // Checked after the loop, so the order of the two options does not matter.
  if (options.passphrase && options.passphraseFile) {
    return UsageError("give either --passphrase or --passphrase-file, not both");
  }
  return std::nullopt;
}

int Run(int argc, char** argv) {
  Options options;
  if (const auto status = Parse(argc, argv, options)) return *status;

  std::string passphrase;
  // The passphrase comes from the option, else the file, else the environment.
  if (options.passphrase) {
    passphrase = *options.passphrase;
  } else if (options.passphraseFile) {
    // Binary mode keeps the file's bytes as they are, so ReadAll drops only the one trailing line
    // break.
    std::ifstream file(*options.passphraseFile, std::ios::binary);
    const auto content = file ? ReadAll(file) : std::nullopt;
    if (!content) {
      std::cerr << "corvith: cannot read passphrase file '" << *options.passphraseFile
                << "': " << std::strerror(errno) << "\n";
      return kExitFailed;
    }
    passphrase = *content;
  } else if (const char* fromEnvironment = std::getenv(kPassphraseVariable)) {
    passphrase = fromEnvironment;
  }
  // An empty file, or the variable set to an empty value, is refused like a missing passphrase.
  if (passphrase.empty()) {
    return UsageError(std::string("no passphrase: use --passphrase-file, ") + kPassphraseVariable +
                      " or --passphrase");
  }

  std::string text;
  if (options.text) {
    text = *options.text;
  } else {
    const auto input = ReadAll(std::cin);
    if (!input) {
      std::cerr << "corvith: cannot read standard input\n";
      return kExitFailed;
    }
    text = *input;
  }
  // CorvithClass would turn a NUL into an empty result as well; checking here gives the precise
  // reason.
  if (text.find('\0') != std::string::npos || passphrase.find('\0') != std::string::npos) {
    std::cerr << "corvith: the text or passphrase holds a NUL character, which cannot be enciphered\n";
    return kExitFailed;
  }

  const CorvithClass corvith;
  const std::string result = options.encrypt ? corvith.Encrypt(text, passphrase) : corvith.Decrypt(text, passphrase);
  // The class signals every failure with an empty text, so the message can only name the likely
  // causes.
  if (result.empty()) {
    std::cerr << (options.encrypt ? "corvith: nothing to encipher (empty text, or not UTF-8)\n"
                                  : "corvith: cannot decipher (wrong passphrase, or not a text made by "
                                    "'corvith encrypt')\n");
    return kExitFailed;
  }
  std::cout << result << '\n';
  // Flushing before the check makes a failed write show now, with status 1, rather than go
  // unnoticed at exit.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "corvith: cannot write the result\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = cli::AnswerHelpOrVersion(kProgram, argc, argv)) return *answered;
  // Any standard exception, such as a failed allocation, ends with status 1 and its message
  // instead of an abort.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "corvith: " << e.what() << "\n";
    return kExitFailed;
  }
}
