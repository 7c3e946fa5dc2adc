// tapictl: a command-line dialer for the telephony runtime. Lists lines,
// manages the provider list and the dialling locations, dials, answers and
// drops calls, and prints every line and call event as it arrives.
#include <algorithm>
#include <cctype>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/standard_options.h"
#include "common/trace_log.h"
#include "dialer.h"
#include "input_lines.h"
#include "output.h"
#include "settings_commands.h"
#include "cli/signal_watch.h"
#include "telephony/tapi_names.h"

namespace {

using tapictl::ParseNumber;

// help prints this on the command line and in interactive mode alike, so it describes both sets of
// commands.
constexpr const char* kUsage =
    "usage: tapictl [--trace] COMMAND\n"
    "\n"
    "Commands:\n"
    "  lines                              list the line devices (identifier, name, provider)\n"
    "  status                             the telephony host in use (embedded or the telephonyd\n"
    "                                     server), its providers and lines, attached applications\n"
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
    "  pickup DEVICE [NUMBER] [--wait SECONDS]\n"
    "                                     pick up a call alerting at NUMBER (default: any),\n"
    "                                     print its events as dial does, then hang up\n"
    "  watch DEVICE [--wait SECONDS]      open a line and print its events\n"
    "  monitor DEVICE [--wait SECONDS]    open a line with monitor privilege only and\n"
    "                                     print its events and those of others' calls\n"
    "  interactive [--strict]             read commands from standard input, one per line\n"
    "                                     (also when no command is given); a failed\n"
    "                                     command is reported on standard error, and\n"
    "                                     with --strict ends tapictl with status 1\n"
    "\n"
    "Interactive commands: lines, status, open DEVICE, monitor DEVICE, dial DEVICE NUMBER,\n"
    "pickup DEVICE [NUMBER], answer [CALL], accept [CALL], drop [CALL], hold [CALL],\n"
    "unhold [CALL], hangup [CALL], own [CALL] (take ownership), unown [CALL], calls,\n"
    "wait SECONDS, wait STATE [SECONDS] (STATE e.g. connected, idle), providers ...,\n"
    "location ..., help, quit. CALL defaults to the latest call.\n"
    "\n"
    "Output lines: \"event ...\" for each event, \"ok ...\" for each command done,\n"
    "errors on standard error. ZENTAVRIX_MODULE_PATH names the provider folder;\n"
    "ZENTAVRIX_TELEPHONY=server|embedded forces the telephony host (default: telephonyd\n"
    "when it answers, else the providers are loaded in this process).\n";

constexpr cli::ProgramText kProgram{"tapictl", kUsage, ""};

// "connected" or "LINECALLSTATE_CONNECTED" -> its value; 0 when unknown.
DWORD ParseState(std::string text) {
  // Upper-casing lets "connected", "Connected" and "LINECALLSTATE_CONNECTED" all match; the prefix
  // is added only when it is missing.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  if (text.rfind("LINECALLSTATE_", 0) != 0) {
    text = "LINECALLSTATE_" + text;
  }
  // Call states are single bits, so each bit up to LINECALLSTATE_UNKNOWN is tried and its name
  // compared. For example, "idle" becomes "LINECALLSTATE_IDLE" and returns the bit with that name;
  // an unknown word returns 0, which the wait command rejects.
  for (DWORD bit = 1; bit <= LINECALLSTATE_UNKNOWN; bit <<= 1) {
    if (telephony::CallStateName(bit) == text) {
      return bit;
    }
  }
  return 0;
}

// Waits up to `seconds` (default when absent) from a "--wait S" option.
bool ParseWait(const std::vector<std::string>& args, std::size_t first, unsigned* seconds) {
  // With no option after the arguments, *seconds keeps the caller's default.
  if (first == args.size()) {
    return true;
  }
  DWORD value = 0;
  // Exactly "--wait S" must follow, with nothing after it. For example,
  // {"dial","3","123","--wait","30"} with first=3 gives 30.
  if (args.size() != first + 2 || args[first] != "--wait" || !ParseNumber(args[first + 1], &value)) {
    return false;
  }
  *seconds = value;
  return true;
}

// Runs one session command; false when it failed.
bool RunSessionCommand(tapictl::Dialer& dialer, const std::vector<std::string>& words,
                       const std::string& rest, bool* quit) {
  // words is never empty here, because Interactive skips blank lines before calling.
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
  if (command == "status" && words.size() == 1) {
    return dialer.Status();
  }
  if (command == "calls" && words.size() == 1) {
    dialer.ListCalls();
    return true;
  }
  if ((command == "open" || command == "monitor") && words.size() == 2 && ParseNumber(words[1], &value)) {
    return dialer.Open(value, command == "monitor");
  }
  if (command == "pickup" && (words.size() == 2 || words.size() == 3) && ParseNumber(words[1], &value)) {
    return dialer.Pickup(value, words.size() == 3 ? words[2] : std::string());
  }
  if (command == "dial" && words.size() >= 3 && ParseNumber(words[1], &value)) {
    // The number is the rest of the line after the device.
    const std::size_t at = rest.find(words[1]) + words[1].size();
    const std::size_t start = rest.find_first_not_of(' ', at);
    return dialer.Dial(value, rest.substr(start));
  }
  if ((command == "answer" || command == "accept" || command == "drop" || command == "hold" ||
       command == "unhold" || command == "hangup" || command == "own" || command == "unown") &&
      words.size() <= 2) {
    // 0 stands for the latest call in every Dialer method called below.
    DWORD call = 0;
    if (words.size() == 2 && !ParseNumber(words[1], &call)) {
      tapictl::PrintError("error " + command + ": bad call handle " + words[1]);
      return false;
    }
    if (command == "own" || command == "unown") {
      // own asks for owner privilege; unown gives it up and keeps monitor privilege.
      return dialer.SetPrivilege(call, command == "own" ? LINECALLPRIVILEGE_OWNER : LINECALLPRIVILEGE_MONITOR);
    }
    return command == "hangup" ? dialer.Hangup(call) : dialer.Request(command, call);
  }
  // The numeric form is tested first. "wait 5" sleeps, and a non-numeric word such as "wait idle"
  // falls through to the state form below.
  if (command == "wait" && words.size() == 2 && ParseNumber(words[1], &value)) {
    dialer.Sleep(value * 1000);
    return true;
  }
  if (command == "wait" && (words.size() == 2 || words.size() == 3)) {
    const DWORD state = ParseState(words[1]);
    // The time-out is 10 seconds unless a third word gives it.
    DWORD seconds = 10;
    if (state == 0 || (words.size() == 3 && !ParseNumber(words[2], &seconds))) {
      tapictl::PrintError("error wait: usage wait SECONDS | wait STATE [SECONDS]");
      return false;
    }
    // Waits on the latest call only.
    if (!dialer.WaitForState(0, state, seconds * 1000)) {
      tapictl::PrintError("error wait: the call did not reach " + telephony::CallStateName(state));
      return false;
    }
    tapictl::PrintLine("ok wait " + telephony::CallStateName(state));
    return true;
  }
  if (command == "providers") {
    // words starts with "providers", which takes the place of args[0] in the command-line form.
    // Any non-zero status counts as a failed command.
    return tapictl::ProvidersCommand(words) == 0;
  }
  if (command == "location") {
    return tapictl::LocationCommand(words) == 0;
  }
  // rest is the whole line as typed, so the message shows it unsplit.
  tapictl::PrintError("error: unknown command: " + rest + " (try help)");
  return false;
}

// Splits on whitespace, so runs of spaces give no empty words and a blank line gives an empty
// vector.
std::vector<std::string> Split(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) {
    words.push_back(word);
  }
  return words;
}

// Runs `body` on a started telephony session. SIGINT, SIGTERM and SIGHUP end
// the session in order (lines closed, runtime shut down) before the process
// ends by that signal; `body` sees Interrupted() and returns.
int WithSession(const std::function<int(tapictl::Dialer&, cli::SignalWatch&)>& body) {
  tapictl::Dialer dialer;
  cli::SignalWatch signals;  // before the session starts any thread
  // The handler ends every Dialer wait, so body sees Interrupted() and returns instead of waiting
  // out its time.
  signals.Start([&dialer] { dialer.Interrupt(); });
  // body runs only when Start succeeded; Start has already printed its failure.
  const int code = dialer.Start() ? body(dialer, signals) : 1;
  // Runs on every path, including after a failed Start, and before the process may end by the
  // signal.
  dialer.Shutdown();
  if (signals.Raised() != 0) signals.EndBySignal();
  return code;
}

// With `strict` the first failed command ends the session with status 1,
// so a script learns it failed.
int Interactive(bool strict) {
  return WithSession([strict](tapictl::Dialer& dialer, cli::SignalWatch& signals) {
    // Descriptor 0 is standard input. raisedFd becomes readable when a signal is raised, which
    // makes Next return nullopt even in the middle of waiting for input.
    tapictl::InputLines input(0, signals.raisedFd());
    bool quit = false;
    while (!quit && !dialer.Interrupted()) {
      const std::optional<std::string> line = input.Next();
      if (!line) break;
      const std::vector<std::string> words = Split(*line);
      // Lines whose first word starts with '#' are comments.
      if (words.empty() || words[0].front() == '#') {
        continue;
      }
      // A command that failed because of a signal does not stop the loop as a failure. The loop
      // ends on Interrupted() with 0, and WithSession then ends the process by the signal.
      if (!RunSessionCommand(dialer, words, *line, &quit) && strict && !dialer.Interrupted()) {
        tapictl::PrintError("error: stopped at the failed command: " + *line);
        return 1;
      }
    }
    return 0;
  });
}

// dial DEVICE NUMBER and pickup DEVICE [NUMBER]: place the call, follow it
// until it ends or the wait passes, then hang up.
int CallCommand(const std::vector<std::string>& args) {
  const bool pickup = args[0] == "pickup";
  DWORD device = 0;
  unsigned seconds = 10;
  // For pickup the NUMBER is optional, so the third word counts as a number unless it is "--wait".
  // "pickup 2 --wait 5" waits 5 s for any number, while "dial 2 --wait 5" is a usage error for
  // lack of a NUMBER.
  const bool hasNumber = args.size() >= 3 && args[2] != "--wait";
  if (args.size() < 2 || (!pickup && !hasNumber) || !ParseNumber(args[1], &device) ||
      !ParseWait(args, hasNumber ? 3 : 2, &seconds)) {
    tapictl::PrintError(pickup ? "usage: tapictl pickup DEVICE [NUMBER] [--wait SECONDS]"
                               : "usage: tapictl dial DEVICE NUMBER [--wait SECONDS]");
    // Status 2 is a usage error, given before any session starts; 1 is a failed session.
    return 2;
  }
  const std::string number = hasNumber ? args[2] : std::string();
  return WithSession([&](tapictl::Dialer& dialer, cli::SignalWatch&) {
    if (!(pickup ? dialer.Pickup(device, number) : dialer.Dial(device, number))) {
      return 1;
    }
    // ended is false on time-out. In that case the call is still up and the Hangup below drops it.
    const bool ended = dialer.WaitForState(0, LINECALLSTATE_IDLE, seconds * 1000);
    // A failed dial request is reported first, because WaitForState returns false for it and ended
    // says nothing of why.
    if (const std::string failure = dialer.DialFailure(0); !failure.empty()) {
      tapictl::PrintError(std::string(pickup ? "error pickup: " : "error dial: ") + failure);
      return 1;
    }
    // Returns without Hangup; the Shutdown in WithSession closes the line.
    if (dialer.Interrupted()) {
      return 1;  // closing the line ends the call
    }
    // A call that never connected is a failed dial, however tidily it ended.
    const std::string notConnected = dialer.NotConnectedReason(0);
    const bool hungUp = dialer.Hangup(0);
    if (!notConnected.empty()) {
      tapictl::PrintError(std::string(pickup ? "error pickup: " : "error dial: ") + notConnected);
      return 1;
    }
    // For example, a connected call still up after 10 s is dropped by Hangup and gives 0 when
    // Hangup succeeds.
    return ended || hungUp ? 0 : 1;
  });
}

// watch DEVICE and monitor DEVICE: open the line and print its events.
int WatchCommand(const std::vector<std::string>& args) {
  // monitor opens with monitor privilege only and so also sees other applications' calls; watch
  // opens as owner and monitor.
  const bool monitor = args[0] == "monitor";
  DWORD device = 0;
  unsigned seconds = 10;
  if (args.size() < 2 || !ParseNumber(args[1], &device) || !ParseWait(args, 2, &seconds)) {
    tapictl::PrintError("usage: tapictl " + args[0] + " DEVICE [--wait SECONDS]");
    return 2;
  }
  return WithSession([&](tapictl::Dialer& dialer, cli::SignalWatch&) {
    if (!dialer.Open(device, monitor)) {
      return 1;
    }
    // Meanwhile the event thread prints the events. A signal ends the sleep early, and the result
    // is still 0 because WithSession then ends the process by the signal.
    dialer.Sleep(seconds * 1000);
    return 0;
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = cli::AnswerHelpOrVersion(kProgram, argc, argv)) return *answered;
  std::vector<std::string> args(argv + 1, argv + argc);
  bool trace = false;
  // --trace is recognised only as the very first argument.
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
  // With no command at all, tapictl reads commands from standard input.
  if (args.empty() || args[0] == "interactive") {
    const bool strict = args.size() == 2 && args[1] == "--strict";
    // For example, "interactive --strict x" has three arguments and is a usage error, as is
    // "interactive x".
    if (args.size() > (strict ? 2u : 1u)) return cli::UsageError(kProgram, "interactive takes only --strict");
    return Interactive(strict);
  }
  const std::string& command = args[0];
  // providers and location run without a Dialer session.
  if (command == "providers") return tapictl::ProvidersCommand(args);
  if (command == "location") return tapictl::LocationCommand(args);
  if (command == "dial" || command == "pickup") return CallCommand(args);
  if (command == "watch" || command == "monitor") return WatchCommand(args);
  if (command == "lines" && args.size() == 1) {
    return WithSession(
        [](tapictl::Dialer& dialer, cli::SignalWatch&) { return dialer.ListLines() ? 0 : 1; });
  }
  if (command == "status" && args.size() == 1) {
    return WithSession([](tapictl::Dialer& dialer, cli::SignalWatch&) { return dialer.Status() ? 0 : 1; });
  }
  // lines and status with extra words get their own message rather than "unknown command".
  return cli::UsageError(kProgram, command == "lines" || command == "status"
                                       ? command + " takes no arguments"
                                       : "unknown command \"" + command + "\"");
}
