// phonesim: a stand-in for the phone app. It listens like the app, speaks
// the phone protocol (encrypted or plain) and is driven by commands on
// standard input, so tests and people can play the phone's part.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "cli/standard_options.h"
#include "common/trace_log.h"
#include "tools/phonesim/phone_simulator.h"
#include "tools/phonesim/tcp_phone_link.h"

namespace {

constexpr const char* kUsage =
    "usage: phonesim [options]\n"
    "Simulates the phone app: listens for the provider on TCP and answers\n"
    "the phone protocol. Commands are read from standard input (\"help\").\n"
    "\n"
    "  --address ADDR     IPv4 address to listen on (default 0.0.0.0)\n"
    "  --port N           TCP port (default 6000; 0 picks a free one)\n"
    "  --pin PIN          PIN of the message encryption (default empty)\n"
    "  --plain            send plain messages instead of encrypted ones\n"
    "  --makecall MODE    answer MAKECALL with: ack (default), authorise, silent\n"
    "  --number NUMBER    the phone's own number (default +49301234567)\n"
    "  --contact NAME     contact name reported for dialled numbers\n"
    "  --trace            also write the provider library's trace\n"
    "  --help             show this text\n";

constexpr const char* kCommands =
    "commands:\n"
    "  ring NUMBER [NAME]   an incoming call rings (OFFERING)\n"
    "  answer               the ringing call is answered (OFFHOOK_INCOMING)\n"
    "  dial NUMBER          a call is dialled on the phone (OFFHOOK_OUTGOING)\n"
    "  confirm              the user confirms an authorised dial request\n"
    "  hangup               the call ends (IDLE)\n"
    "  drop                 close the connection to the provider\n"
    "  silent on|off        stop / resume answering and sending\n"
    "  makecall ack|authorise|silent   how MAKECALL is answered\n"
    "  plain on|off         send plain / encrypted messages\n"
    "  state                show the phone's state\n"
    "  help                 show this text\n"
    "  quit                 end the simulator (so does end of input)\n";

constexpr cli::ProgramText kProgram{"phonesim", kUsage, kCommands};

std::mutex g_outputMutex;  // one writer at a time on standard output

// Every line carries a timestamp and is flushed, so a reader on a pipe sees
// it at once.
void Print(const std::string& line) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  std::lock_guard lock(g_outputMutex);
  std::cout << stamp << ' ' << line << std::endl;
}

bool ParseOnOff(const std::string& word, bool* value) {
  if (word == "on") {
    *value = true;
    return true;
  }
  if (word == "off") {
    *value = false;
    return true;
  }
  return false;
}

struct Settings {
  std::string address = "0.0.0.0";
  uint16_t port = 6000;
  bool trace = false;
  phonesim::Options options;
};

// 0 to run, 1 on a bad command line (said why on standard error), 2 when
// --help asks for the usage.
int ParseArguments(int argc, char** argv, Settings* settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        std::cerr << "phonesim: " << arg << " needs a value\n";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      return 2;
    } else if (arg == "--plain") {
      settings->options.plain = true;
    } else if (arg == "--trace") {
      settings->trace = true;
    } else if (arg == "--address") {
      if (!value(&settings->address)) return 1;
    } else if (arg == "--pin") {
      if (!value(&settings->options.pin)) return 1;
    } else if (arg == "--number") {
      if (!value(&settings->options.devicePhoneNumber)) return 1;
    } else if (arg == "--contact") {
      if (!value(&settings->options.contactName)) return 1;
    } else if (arg == "--port") {
      if (!value(&text)) return 1;
      char* end = nullptr;
      const unsigned long port = std::strtoul(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || port > 65535) {
        std::cerr << "phonesim: bad port " << text << '\n';
        return 1;
      }
      settings->port = static_cast<uint16_t>(port);
    } else if (arg == "--makecall") {
      if (!value(&text)) return 1;
      if (!phonesim::ParseMakeCallReply(text, &settings->options.makeCall)) {
        std::cerr << "phonesim: --makecall takes ack, authorise or silent\n";
        return 1;
      }
    } else {
      std::cerr << "phonesim: unknown option " << arg << "\n";
      return 1;
    }
  }
  return 0;
}

// Runs one command line; false when the simulator is to end.
bool RunCommand(const std::string& line, phonesim::PhoneSimulator& simulator, phonesim::TcpPhoneLink& link) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  std::string why;
  auto report = [&](bool ok) { Print(ok ? "ok " + command : "refused " + command + ": " + why); };
  if (command.empty()) {
  } else if (command == "quit" || command == "exit") {
    return false;
  } else if (command == "help") {
    std::lock_guard lock(g_outputMutex);
    std::cout << kCommands << std::flush;
  } else if (command == "ring") {
    std::string number;
    words >> number;
    std::string name;
    std::getline(words >> std::ws, name);
    if (number.empty()) {
      Print("usage: ring NUMBER [NAME]");
    } else {
      report(simulator.Ring(number, name, &why));
    }
  } else if (command == "answer") {
    report(simulator.Answer(&why));
  } else if (command == "confirm") {
    report(simulator.Confirm(&why));
  } else if (command == "dial") {
    std::string number;
    words >> number;
    if (number.empty()) {
      Print("usage: dial NUMBER");
    } else {
      report(simulator.Dial(number, &why));
    }
  } else if (command == "hangup") {
    report(simulator.HangUp(&why));
  } else if (command == "drop") {
    link.DropConnection();
    report(true);
  } else if (command == "silent" || command == "plain") {
    std::string word;
    words >> word;
    bool on = false;
    if (!ParseOnOff(word, &on)) {
      Print("usage: " + command + " on|off");
    } else {
      command == "silent" ? simulator.SetSilent(on) : simulator.SetPlain(on);
      report(true);
    }
  } else if (command == "makecall") {
    std::string word;
    words >> word;
    phonesim::MakeCallReply reply{};
    if (!phonesim::ParseMakeCallReply(word, &reply)) {
      Print("usage: makecall ack|authorise|silent");
    } else {
      simulator.SetMakeCallReply(reply);
      report(true);
    }
  } else if (command == "state") {
    Print(simulator.Describe());
  } else {
    Print("unknown command " + command + " (try help)");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = cli::AnswerHelpOrVersion(kProgram, argc, argv)) return *answered;
  Settings settings;
  const int parsed = ParseArguments(argc, argv, &settings);
  if (parsed != 0) {
    return parsed == 2 ? cli::ShowHelp(kProgram) : cli::UsageError(kProgram, "");
  }
  // The library's trace goes to standard output too; keep it out of the
  // simulator's own log unless asked for.
  for (int level = 0; level < kTraceLevelCount; ++level) {
    SetTraceLevel(level, settings.trace && IsTraceLevelOn(level));
  }

  phonesim::TcpPhoneLink link;
  phonesim::PhoneSimulator simulator(
      settings.options, [&link](const std::string& wire) { link.Send(wire); }, Print);
  std::string error;
  if (!link.Listen(settings.address, settings.port, &error)) {
    std::cerr << "phonesim: " << error << '\n';
    return 1;
  }
  if (!link.Start(&simulator)) {
    std::cerr << "phonesim: cannot start the network thread\n";
    return 1;
  }
  Print("listening on " + settings.address + ":" + std::to_string(link.port()) +
        (settings.options.plain ? " (plain)" : " (encrypted)"));

  const bool interactive = isatty(STDIN_FILENO) != 0;
  std::string line;
  while (true) {
    if (interactive) {
      std::lock_guard lock(g_outputMutex);
      std::cout << "phonesim> " << std::flush;
    }
    if (!std::getline(std::cin, line) || !RunCommand(line, simulator, link)) {
      break;
    }
  }
  link.Stop();
  Print("bye");
  return 0;
}
