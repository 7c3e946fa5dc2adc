// tapictl: a command-line dialer for the telephony runtime. Lists lines,
// manages the provider list and the dialling locations, dials, answers and
// drops calls, and prints every line and call event as it arrives.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/standard_options.h"
#include "common/trace_log.h"
#include "dialer.h"
#include "output.h"
#include "settings_commands.h"
#include "telephony/tapi_names.h"

namespace {

using tapictl::ParseNumber;

constexpr const char* kUsage =
    "usage: tapictl [--trace] COMMAND\n"
    "\n"
    "Commands:\n"
    "  lines                              list the line devices (identifier, name, provider)\n"
    "  providers [list]                   list the providers (permanent identifier, file name)\n"
    "  providers add FILE                 add a provider library found in the provider folder\n"
    "  providers remove FILE|ID           remove a provider\n"
    "  location [show]                    show the dialling locations\n"
    "  location set [--id N] [--name NAME] [--country CODE] [--city CODE]\n"
    "                                     change a location (default: the current one)\n"
    "  location add --name NAME [--country CODE] [--city CODE]\n"
    "  location use ID                    make a location the current one\n"
    "  dial DEVICE NUMBER [--wait SECONDS]\n"
    "                                     dial, print the events until the call ends or\n"
    "                                     SECONDS pass (default 10), then hang up\n"
    "  watch DEVICE [--wait SECONDS]      open a line and print its events\n"
    "  interactive                        read commands from standard input, one per line\n"
    "                                     (also when no command is given)\n"
    "\n"
    "Interactive commands: lines, open DEVICE, dial DEVICE NUMBER, answer [CALL],\n"
    "accept [CALL], drop [CALL], hold [CALL], unhold [CALL], hangup [CALL], calls,\n"
    "wait SECONDS, wait STATE [SECONDS] (STATE e.g. connected, idle), providers ...,\n"
    "location ..., help, quit. CALL defaults to the latest call.\n"
    "\n"
    "Output lines: \"event ...\" for each event, \"ok ...\" for each command done,\n"
    "errors on standard error. ZENTAVRIX_MODULE_PATH names the provider folder.\n";

constexpr cli::ProgramText kProgram{"tapictl", kUsage, ""};

// "connected" or "LINECALLSTATE_CONNECTED" -> its value; 0 when unknown.
DWORD ParseState(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  if (text.rfind("LINECALLSTATE_", 0) != 0) {
    text = "LINECALLSTATE_" + text;
  }
  for (DWORD bit = 1; bit <= LINECALLSTATE_UNKNOWN; bit <<= 1) {
    if (telephony::CallStateName(bit) == text) {
      return bit;
    }
  }
  return 0;
}

// Waits up to `seconds` (default when absent) from a "--wait S" option.
bool ParseWait(const std::vector<std::string>& args, std::size_t first, unsigned* seconds) {
  if (first == args.size()) {
    return true;
  }
  DWORD value = 0;
  if (args.size() != first + 2 || args[first] != "--wait" || !ParseNumber(args[first + 1], &value)) {
    return false;
  }
  *seconds = value;
  return true;
}

// Runs one session command; false when it failed.
bool RunSessionCommand(tapictl::Dialer& dialer, const std::vector<std::string>& words, const std::string& rest,
                       bool* quit) {
  const std::string& command = words[0];
  DWORD value = 0;
  if (command == "quit" || command == "exit") {
    *quit = true;
    return true;
  }
  if (command == "help") {
    tapictl::PrintLine(kUsage);
    return true;
  }
  if (command == "lines" && words.size() == 1) {
    return dialer.ListLines();
  }
  if (command == "calls" && words.size() == 1) {
    dialer.ListCalls();
    return true;
  }
  if (command == "open" && words.size() == 2 && ParseNumber(words[1], &value)) {
    return dialer.Open(value);
  }
  if (command == "dial" && words.size() >= 3 && ParseNumber(words[1], &value)) {
    // The number is the rest of the line after the device.
    const std::size_t at = rest.find(words[1]) + words[1].size();
    const std::size_t start = rest.find_first_not_of(' ', at);
    return dialer.Dial(value, rest.substr(start));
  }
  if ((command == "answer" || command == "accept" || command == "drop" || command == "hold" || command == "unhold" ||
       command == "hangup") && words.size() <= 2) {
    DWORD call = 0;
    if (words.size() == 2 && !ParseNumber(words[1], &call)) {
      tapictl::PrintError("error " + command + ": bad call handle " + words[1]);
      return false;
    }
    return command == "hangup" ? dialer.Hangup(call) : dialer.Request(command, call);
  }
  if (command == "wait" && words.size() == 2 && ParseNumber(words[1], &value)) {
    std::this_thread::sleep_for(std::chrono::seconds(value));
    return true;
  }
  if (command == "wait" && (words.size() == 2 || words.size() == 3)) {
    const DWORD state = ParseState(words[1]);
    DWORD seconds = 10;
    if (state == 0 || (words.size() == 3 && !ParseNumber(words[2], &seconds))) {
      tapictl::PrintError("error wait: usage wait SECONDS | wait STATE [SECONDS]");
      return false;
    }
    if (!dialer.WaitForState(0, state, seconds * 1000)) {
      tapictl::PrintError("error wait: the call did not reach " + telephony::CallStateName(state));
      return false;
    }
    tapictl::PrintLine("ok wait " + telephony::CallStateName(state));
    return true;
  }
  if (command == "providers") {
    return tapictl::ProvidersCommand(words) == 0;
  }
  if (command == "location") {
    return tapictl::LocationCommand(words) == 0;
  }
  tapictl::PrintError("error: unknown command: " + rest + " (try help)");
  return false;
}

std::vector<std::string> Split(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) {
    words.push_back(word);
  }
  return words;
}

int Interactive() {
  tapictl::Dialer dialer;
  if (!dialer.Start()) {
    return 1;
  }
  bool quit = false;
  for (std::string line; !quit && std::getline(std::cin, line);) {
    const std::vector<std::string> words = Split(line);
    if (words.empty() || words[0].front() == '#') {
      continue;
    }
    RunSessionCommand(dialer, words, line, &quit);
  }
  dialer.Shutdown();
  return 0;
}

int DialCommand(const std::vector<std::string>& args) {
  DWORD device = 0;
  unsigned seconds = 10;
  if (args.size() < 3 || !ParseNumber(args[1], &device) || !ParseWait(args, 3, &seconds)) {
    tapictl::PrintError("usage: tapictl dial DEVICE NUMBER [--wait SECONDS]");
    return 2;
  }
  tapictl::Dialer dialer;
  if (!dialer.Start() || !dialer.Dial(device, args[2])) {
    return 1;
  }
  const bool ended = dialer.WaitForState(0, LINECALLSTATE_IDLE, seconds * 1000);
  const bool hungUp = dialer.Hangup(0);
  dialer.Shutdown();
  return ended || hungUp ? 0 : 1;
}

int WatchCommand(const std::vector<std::string>& args) {
  DWORD device = 0;
  unsigned seconds = 10;
  if (args.size() < 2 || !ParseNumber(args[1], &device) || !ParseWait(args, 2, &seconds)) {
    tapictl::PrintError("usage: tapictl watch DEVICE [--wait SECONDS]");
    return 2;
  }
  tapictl::Dialer dialer;
  if (!dialer.Start() || !dialer.Open(device)) {
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  dialer.Shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = cli::AnswerHelpOrVersion(kProgram, argc, argv)) return *answered;
  std::vector<std::string> args(argv + 1, argv + argc);
  bool trace = false;
  if (!args.empty() && args[0] == "--trace") {
    trace = true;
    args.erase(args.begin());
  }
  // The trace writes to standard output; without --trace only our own lines appear there.
  for (int level = 0; level < kTraceLevelCount; ++level) {
    SetTraceLevel(level, trace);
  }
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    return cli::ShowHelp(kProgram);
  }
  if (args.empty() || args[0] == "interactive") {
    return Interactive();
  }
  const std::string& command = args[0];
  if (command == "providers") return tapictl::ProvidersCommand(args);
  if (command == "location") return tapictl::LocationCommand(args);
  if (command == "dial") return DialCommand(args);
  if (command == "watch") return WatchCommand(args);
  if (command == "lines" && args.size() == 1) {
    tapictl::Dialer dialer;
    return dialer.Start() && dialer.ListLines() ? 0 : 1;
  }
  return cli::UsageError(
      kProgram, command == "lines" ? "lines takes no arguments" : "unknown command \"" + command + "\"");
}
