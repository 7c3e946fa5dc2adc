// phonesim: a stand-in for the phone app. It listens like the app (or sits
// on a serial port like the app's Bluetooth link), speaks the phone protocol
// (encrypted or plain) and is driven by commands on standard input, so tests
// and people can play the phone's part.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "cli/standard_options.h"
#include "common/trace_log.h"
#include "platform/error_text.h"
#include "platform/registry_store.h"
#include "platform/serial/serial_device_map.h"
#include "platform/win_errors.h"
#include "tools/phonesim/phone_simulator.h"
#include "tools/phonesim/serial_phone_link.h"
#include "tools/phonesim/tcp_phone_link.h"
#include "tools/phonesim/udp_announcer.h"
#include "provider_ui/discovered_device.h"
#include "provider_ui/discovery_cipher.h"
#include "provider_ui/pin_hash.h"

namespace {

// Usage text passed to the cli helpers through kProgram and shown for --help.
constexpr const char* kUsage =
    "usage: phonesim [options]\n"
    "Simulates the phone app: listens for the provider on TCP (or serves a\n"
    "serial port) and answers the phone protocol. Commands are read from a\n"
    "terminal on standard input (\"help\"); without one (in the background,\n"
    "under a service manager) it serves until SIGINT or SIGTERM.\n"
    "\n"
    "  --address ADDR     IPv4 address to listen on (default 127.0.0.1;\n"
    "                     0.0.0.0 for every interface)\n"
    "  --port N           TCP port (default 6000; 0 picks a free one)\n"
    "  --serial           serial mode: open a pseudo-terminal and print its\n"
    "                     path, for a Bluetooth line to use as its port\n"
    "  --device PATH      serial mode on the given serial device instead\n"
    "  --com N            serial mode: enter the device into the serial device\n"
    "                     map of the system root as COMN (until phonesim ends)\n"
    "  --pin-file FILE    PIN of the message encryption: first line of FILE\n"
    "                     (else $PHONESIM_PIN, else empty)\n"
    "  --pin PIN          the PIN on the command line (others can see it there)\n"
    "  --commands         read commands from standard input even when it is\n"
    "                     not a terminal (a pipe); its end ends phonesim\n"
    "  --no-input         read no commands; run until SIGINT or SIGTERM\n"
    "  --plain            send plain messages instead of encrypted ones\n"
    "  --makecall MODE    answer MAKECALL with: ack (default), authorise, silent\n"
    "  --number NUMBER    the phone's own number (default +49301234567)\n"
    "  --contact NAME     contact name reported for dialled numbers\n"
    "  --announce         announce the phone as the app does: sealed datagrams\n"
    "                     to --announce-to once a second (TCP mode), or its\n"
    "                     announcement line whenever the port is opened\n"
    "                     (serial mode)\n"
    "  --announce-to ADDR[:PORT]  where datagrams go (default 127.0.0.1:17394)\n"
    "  --model TEXT       the phone's model (default Phonesim)\n"
    "  --mac TEXT         its MAC address (default 02:00:00:00:00:01)\n"
    "  --cloud-id TEXT    its cloud ID (default 123456789)\n"
    "  --hostname NAME    its host name (default localhost)\n"
    "  --trace            also write the provider library's trace\n"
    "  --help             show this text\n";

// Used twice: as the second part of the help text and as the answer to the "help" command.
constexpr const char* kCommands =
    "commands:\n"
    "  ring NUMBER [NAME]   an incoming call rings (OFFERING)\n"
    "  answer               the ringing call is answered (OFFHOOK_INCOMING)\n"
    "  dial NUMBER          a call is dialled on the phone (OFFHOOK_OUTGOING)\n"
    "  confirm              the user confirms an authorised dial request\n"
    "  hangup               the call ends (IDLE)\n"
    "  drop                 close the connection to the provider (TCP)\n"
    "  deaf on|off          stop / resume taking what the provider sends\n"
    "  silent on|off        stop / resume answering and sending\n"
    "  makecall ack|authorise|silent   how MAKECALL is answered\n"
    "  plain on|off         send plain / encrypted messages\n"
    "  state                show the phone's state\n"
    "  help                 show this text\n"
    "  quit                 end the simulator (so does end of input)\n";

// Program name, usage and command list for the cli helpers used by main.
constexpr cli::ProgramText kProgram{"phonesim", kUsage, kCommands};

// Shared by Print, the "help" command and the prompt, so lines written from several threads (the
// simulator logs through Print) never interleave.
std::mutex g_outputMutex;  // one writer at a time on standard output

// Every line carries a timestamp and is flushed, so a reader on a pipe sees
// it at once.
void Print(const std::string& line) {
  using namespace std::chrono;
  // The seconds come from to_time_t and the milliseconds separately; for example 13:05:09 and 42
  // ms print as "13:05:09.042".
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  // localtime_r fills the caller's struct, so threads printing together do not share one static
  // result.
  localtime_r(&seconds, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  // The timestamp is built before the lock; only the write itself is serialised.
  std::lock_guard lock(g_outputMutex);
  std::cout << stamp << ' ' << line << std::endl;
}

// Only "on" and "off" are accepted; on any other word `*value` is left as it was.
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

// What the simulated phone announces unless told otherwise.
DiscoveredDevice DefaultPhone() {
  // The phone number, PIN hash and address are not set here; AnnouncedPhone fills them from the
  // settings.
  DiscoveredDevice phone;
  phone.deviceType = "android";
  phone.model = "Phonesim";
  phone.macAddress = "02:00:00:00:00:01";
  phone.cloudID = "123456789";
  phone.hostname = "localhost";
  phone.ssid = "phonesim";
  return phone;
}

// strtoul with base 10; empty text, trailing characters and values above 65535 are refused, "-1"
// among them because it wraps above the limit. Port 0 passes, which the usage text says picks a
// free port.
bool ParsePort(const std::string& text, uint16_t* port) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// Filled by ParseArguments, then completed by main: the PIN goes into options.pin and readCommands
// is settled before any thread starts.
struct Settings {
  std::string address = "127.0.0.1";
  uint16_t port = 6000;
  bool trace = false;
  bool serial = false;
  std::string device;  // serial mode: empty for a new pseudo-terminal
  uint32_t com = 0;    // serial mode: COM number to enter, 0 for none
  // Commands come from standard input: when it is our terminal, or when
  // asked for with --commands; never with --no-input.
  enum class Input { kTerminal, kCommands, kNone } input = Input::kTerminal;
  // Set from ReadsCommands before the signal mask is chosen; RunSerial and RunTcp only read it.
  bool readCommands = false;  // what `input` comes to here, settled once by main
  // Optional so that --pin with an empty value still takes precedence over --pin-file and
  // PHONESIM_PIN.
  std::optional<std::string> pin;
  std::string pinFile;
  // Copied into the PhoneSimulator at its construction; options.pin must be resolved before then.
  phonesim::Options options;
  bool announce = false;
  std::string announceAddress = "127.0.0.1";
  // Changed only by the port part of --announce-to.
  uint16_t announcePort = DiscoverySettings::kDefaultPort;
  DiscoveredDevice phone = DefaultPhone();
};

// What the commands do to the medium.
struct LinkControls {
  // Called by the "drop" command, whose report uses the returned value.
  std::function<bool()> drop;  // false where the medium cannot
  // Takes true to read; "deaf on" passes false.
  std::function<void(bool)> setReading;
};

// The PIN from --pin, --pin-file or PHONESIM_PIN, in that order. False with
// a reason when the file cannot be read.
bool ResolvePin(const Settings& settings, std::string* pin, std::string* problem) {
  // --pin first, then --pin-file, then PHONESIM_PIN; with none of them `*pin` is not touched.
  if (settings.pin) {
    *pin = *settings.pin;
  } else if (!settings.pinFile.empty()) {
    // Only this branch can fail; a missing file does not fall back to the environment.
    std::ifstream file(settings.pinFile);
    if (!file) {
      *problem = "cannot read the PIN file " + settings.pinFile;
      return false;
    }
    // Only the first line counts; an empty file gives an empty PIN.
    std::getline(file, *pin);
    // Strips the carriage return of a file written with CRLF line ends.
    if (!pin->empty() && pin->back() == '\r') pin->pop_back();
  } else if (const char* fromEnvironment = std::getenv("PHONESIM_PIN")) {
    *pin = fromEnvironment;
  }
  return true;
}

// 0 to run, 1 on a bad command line (said why on standard error), 2 when
// --help asks for the usage.
int ParseArguments(int argc, char** argv, Settings* settings) {
  // Options are read in order, so a later one overrides an earlier one that sets the same thing.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Advances i past the value it takes, so the loop does not read that value as an option.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        std::cerr << "phonesim: " << arg << " needs a value\n";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string text;
    // Returns at once; options after it are not checked.
    if (arg == "--help" || arg == "-h") {
      return 2;
    } else if (arg == "--plain") {
      settings->options.plain = true;
    } else if (arg == "--announce") {
      settings->announce = true;
    } else if (arg == "--announce-to") {
      if (!value(&text)) return 1;
      const std::size_t colon = text.find(':');
      settings->announceAddress = text.substr(0, colon);
      if (colon != std::string::npos && !ParsePort(text.substr(colon + 1), &settings->announcePort)) {
        std::cerr << "phonesim: bad port in --announce-to " << text << '\n';
        return 1;
      }
    } else if (arg == "--model") {
      if (!value(&settings->phone.model)) return 1;
    } else if (arg == "--mac") {
      if (!value(&settings->phone.macAddress)) return 1;
    } else if (arg == "--cloud-id") {
      if (!value(&settings->phone.cloudID)) return 1;
    } else if (arg == "--hostname") {
      if (!value(&settings->phone.hostname)) return 1;
    } else if (arg == "--trace") {
      settings->trace = true;
    } else if (arg == "--address") {
      if (!value(&settings->address)) return 1;
    } else if (arg == "--pin") {
      if (!value(&text)) return 1;
      settings->pin = text;
    } else if (arg == "--pin-file") {
      if (!value(&settings->pinFile)) return 1;
    } else if (arg == "--serial") {
      settings->serial = true;
    } else if (arg == "--device") {
      if (!value(&settings->device)) return 1;
      // --device implies serial mode, as --serial does.
      settings->serial = true;
    } else if (arg == "--no-input") {
      // --no-input and --commands share one setting; the later of the two wins.
      settings->input = Settings::Input::kNone;
    } else if (arg == "--commands") {
      settings->input = Settings::Input::kCommands;
    } else if (arg == "--com") {
      if (!value(&text)) return 1;
      char* end = nullptr;
      const unsigned long com = std::strtoul(text.c_str(), &end, 10);
      // Empty text, trailing characters and numbers outside 1..255 are refused.
      if (text.empty() || *end != '\0' || com < 1 || com > 255) {
        std::cerr << "phonesim: --com takes a number from 1 to 255\n";
        return 1;
      }
      settings->com = static_cast<uint32_t>(com);
    } else if (arg == "--number") {
      if (!value(&settings->options.devicePhoneNumber)) return 1;
    } else if (arg == "--contact") {
      if (!value(&settings->options.contactName)) return 1;
    } else if (arg == "--port") {
      if (!value(&text)) return 1;
      if (!ParsePort(text, &settings->port)) {
        std::cerr << "phonesim: bad port " << text << '\n';
        return 1;
      }
    } else if (arg == "--makecall") {
      if (!value(&text)) return 1;
      // Accepts exactly "ack", "authorise" and "silent".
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
bool RunCommand(const std::string& line, phonesim::PhoneSimulator& simulator, const LinkControls& link) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  std::string why;
  auto report = [&](bool ok) { Print(ok ? "ok " + command : "refused " + command + ": " + why); };
  // An empty line does nothing and keeps the simulator running.
  if (command.empty()) {
  } else if (command == "quit" || command == "exit") {
    return false;
  } else if (command == "help") {
    // Written as is, without a timestamp, under the same lock Print uses.
    std::lock_guard lock(g_outputMutex);
    std::cout << kCommands << std::flush;
  } else if (command == "ring") {
    std::string number;
    words >> number;
    std::string name;
    // The name is the rest of the line with leading blanks skipped, so it may contain spaces:
    // "ring 0301 Front Desk" gives number "0301" and name "Front Desk".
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
    // Set beforehand; it is printed only when drop returns false, which is the serial link's
    // answer.
    why = "a serial link cannot be dropped";
    report(link.drop());
  } else if (command == "silent" || command == "plain" || command == "deaf") {
    std::string word;
    words >> word;
    bool on = false;
    if (!ParseOnOff(word, &on)) {
      Print("usage: " + command + " on|off");
    } else {
      if (command == "silent") {
        simulator.SetSilent(on);
      } else if (command == "plain") {
        simulator.SetPlain(on);
      } else {
        // Inverted: "deaf on" stops the link from reading.
        link.setReading(!on);
      }
      // These switches cannot be refused once the word parsed.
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
    // Printed as a log line with the usual timestamp.
    Print(simulator.Describe());
  } else {
    Print("unknown command " + command + " (try help)");
  }
  // Every command but quit and exit keeps the simulator running, unknown ones included.
  return true;
}

// Whether commands are read. A background job or a service has no terminal
// of its own on standard input (or one it may not read from); reading there
// would end the simulator at once or stop it, so it serves without commands.
bool ReadsCommands(const Settings& settings) {
  // Only kTerminal depends on standard input; the other two settle the answer outright.
  switch (settings.input) {
    case Settings::Input::kCommands:
      return true;
    case Settings::Input::kNone:
      return false;
    case Settings::Input::kTerminal:
      break;
  }
  // Standard input must be a terminal whose foreground process group is ours; a background job
  // fails the second test.
  return isatty(STDIN_FILENO) != 0 && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// Reads commands until "quit" or the end of standard input; without
// commands waits for SIGINT or SIGTERM instead (blocked by main before any
// thread starts, so they arrive here).
void RunUntilEnd(bool readCommands, phonesim::PhoneSimulator& simulator, const LinkControls& link,
                 const sigset_t& endSignals) {
  // main blocked SIGINT and SIGTERM exactly when commands are not read, so endSignals is filled
  // whenever this branch runs.
  if (!readCommands) {
    int signal = 0;
    // Returns once one of the blocked signals is pending; which one does not matter.
    sigwait(&endSignals, &signal);
    return;
  }
  // The prompt is shown only on a terminal; commands read from a pipe with --commands get none.
  const bool interactive = isatty(STDIN_FILENO) != 0;
  std::string line;
  while (true) {
    if (interactive) {
      // Under the output lock, so the prompt is never written into the middle of a log line.
      std::lock_guard lock(g_outputMutex);
      std::cout << "phonesim> " << std::flush;
    }
    // Ends on end of input or when RunCommand returns false for quit or exit.
    if (!std::getline(std::cin, line) || !RunCommand(line, simulator, link)) {
      break;
    }
  }
}

// The record the phone announces: its fields, own number, PIN hash and, on
// a network, the address it listens on.
DiscoveredDevice AnnouncedPhone(const Settings& settings) {
  // The PIN hash is taken from options.pin, so ResolvePin must have run first.
  DiscoveredDevice phone = settings.phone;
  phone.phoneNumber = settings.options.devicePhoneNumber;
  phone.pinHash = PinHash(settings.options.pin);
  // A serial link has no address to announce.
  phone.ipAddress = settings.serial ? std::string() : settings.address;
  return phone;
}

// Serial mode: serves the pseudo-terminal or device; entered into the
// serial device map as COMN for as long as it runs when --com is given.
int RunSerial(const Settings& settings, const sigset_t& endSignals) {
  // Order here: open the port, enter it into the map, build the simulator, set the announcement,
  // start, serve; then stop and remove the entry again.
  phonesim::SerialPhoneLink link;
  std::string error;
  // An empty device path opens a new pseudo-terminal.
  if (!link.Open(settings.device, &error)) {
    std::cerr << "phonesim: " << error << '\n';
    return 1;
  }
  // Built in every case but used only when --com was given.
  const std::string comName = "COM" + std::to_string(settings.com);
  if (settings.com != 0) {
    platform::RegistryStore store;
    // The result is a system error code; anything but success ends phonesim before the simulator
    // is built.
    const uint32_t result = platform::RegisterSerialDevice(store, link.path(), comName);
    if (result != platform::kErrorSuccess) {
      std::cerr << "phonesim: cannot enter " << link.path() << " as " << comName
                << " in the serial device map: " << platform::ErrorMessageText(result) << '\n';
      return 1;
    }
  }
  // Declared after the link it captures by reference, so it is destroyed before the link is.
  phonesim::PhoneSimulator simulator(
      settings.options, [&link](const std::string& wire) { link.Send(wire); }, Print);
  if (settings.announce) {
    // The line ends in CRLF and is sent each time the port is opened.
    link.AnnounceOnOpen(AnnouncementText(AnnouncedPhone(settings)) + "\r\n",
                        [] { Print("announced on the serial port"); });
  }
  // The announcement is set before Start, so it is in place when the serial thread begins.
  if (!link.Start(&simulator)) {
    std::cerr << "phonesim: cannot start the serial thread\n";
    return 1;
  }
  Print("serial device " + link.path() + (settings.com != 0 ? " as " + comName : std::string()) +
        (settings.options.plain ? " (plain)" : " (encrypted)"));
  // drop always fails here, so "drop" answers "refused drop: a serial link cannot be dropped".
  RunUntilEnd(settings.readCommands, simulator,
              LinkControls{[] { return false; }, [&link](bool reading) { link.SetReading(reading); }},
              endSignals);
  // Stopped before the map entry is removed; the result of the removal is not checked.
  link.Stop();
  if (settings.com != 0) {
    platform::RegistryStore store;
    platform::UnregisterSerialDevice(store, link.path());
  }
  Print("bye");
  return 0;
}

// Here the simulator is built before Listen; it is declared after the link it captures, so it is
// destroyed first.
int RunTcp(const Settings& settings, const sigset_t& endSignals) {
  phonesim::TcpPhoneLink link;
  phonesim::PhoneSimulator simulator(
      settings.options, [&link](const std::string& wire) { link.Send(wire); }, Print);
  std::string error;
  // With port 0 the system picks the port; link.port() below reports it.
  if (!link.Listen(settings.address, settings.port, &error)) {
    std::cerr << "phonesim: " << error << '\n';
    return 1;
  }
  if (!link.Start(&simulator)) {
    std::cerr << "phonesim: cannot start the network thread\n";
    return 1;
  }
  // link.port() rather than settings.port, so port 0 shows the port actually in use.
  Print("listening on " + settings.address + ":" + std::to_string(link.port()) +
        (settings.options.plain ? " (plain)" : " (encrypted)"));
  phonesim::UdpAnnouncer announcer;
  if (settings.announce) {
    // Sealed once with the discovery settings; the announcer repeats the same datagram.
    const std::string datagram =
        SealAnnouncement(AnnouncementText(AnnouncedPhone(settings)), LoadDiscoverySettings());
    if (!announcer.Start(settings.announceAddress, settings.announcePort, datagram, [] { Print("announced"); },
                         &error)) {
      std::cerr << "phonesim: " << error << '\n';
      // The network thread already runs, so it is stopped before returning.
      link.Stop();
      return 1;
    }
    Print("announcing to " + settings.announceAddress + ":" + std::to_string(settings.announcePort));
  }
  RunUntilEnd(settings.readCommands, simulator,
              LinkControls{[&link] {
                             link.DropConnection();
                             return true;
                           },
                           [&link](bool reading) { link.SetReading(reading); }},
              endSignals);
  // The announcer stops first, then the link.
  announcer.Stop();
  link.Stop();
  Print("bye");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Help and version are handled before the program's own parser reads the arguments.
  if (const auto answered = cli::AnswerHelpOrVersion(kProgram, argc, argv)) return *answered;
  Settings settings;
  const int parsed = ParseArguments(argc, argv, &settings);
  if (parsed != 0) {
    // ParseArguments has already printed the reason for 1, so UsageError gets an empty message; 2
    // shows the help instead.
    return parsed == 2 ? cli::ShowHelp(kProgram) : cli::UsageError(kProgram, "");
  }
  // The COM map entry names a serial device, which only serial mode has.
  if (settings.com != 0 && !settings.serial) {
    return cli::UsageError(kProgram, "--com belongs to serial mode (--serial or --device)");
  }
  std::string problem;
  // Writes straight into options.pin, before either Run function copies the options into a
  // simulator.
  if (!ResolvePin(settings, &settings.options.pin, &problem)) {
    std::cerr << "phonesim: " << problem << '\n';
    return 1;
  }
  // The library's trace goes to standard output too; keep it out of the
  // simulator's own log unless asked for.
  for (int level = 0; level < kTraceLevelCount; ++level) {
    // With --trace each level keeps its current setting; without it all levels are switched off.
    SetTraceLevel(level, settings.trace && IsTraceLevelOn(level));
  }
  sigset_t endSignals;
  sigemptyset(&endSignals);
  // Settled before any thread starts, since the signal mask below depends on it.
  settings.readCommands = ReadsCommands(settings);
  if (!settings.readCommands) {
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    // Blocked before the link threads start, so they inherit the mask and the signals stay pending
    // for sigwait in RunUntilEnd.
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
  }
  // Both paths take the same endSignals; it stays empty when commands are read.
  return settings.serial ? RunSerial(settings, endSignals) : RunTcp(settings, endSignals);
}
