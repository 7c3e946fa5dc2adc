/*
 * Runs the operator's interactive console. Run prompts, reads one whitespace-separated word at a
 * time and hands each command word to Execute. Execute pulls the command's further words from the
 * same stream and checks them. It then queues call actions or client requests on the layer, runs
 * work on the layer's event thread through OnEventThread, or reads and writes the configuration
 * store directly. Because input is read word by word, an argument may follow on a later line but
 * can never contain a space.
 */
#include "service/console/command_console.h"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/trace_log.h"
#include "platform/guid.h"
#include "service/console/call_table.h"
#include "service/console/command_arguments.h"
#include "service/console/console_text.h"
#include "service/console/debug_level_listing.h"
#include "service/console/help_page.h"
#include "service/console/line_table.h"

namespace {

using Address = ITapiAddressDispatcher::Address;

class CommandConsole {
 public:
  // The configuration store is fetched from the layer once and kept by reference for the console's
  // lifetime.
  CommandConsole(ConsoleTapiLayer& layer, std::istream& in, std::ostream& out)
      : m_layer(layer), m_config(layer.getConfiguration()), m_in(in), m_out(out) {}

  void Run() {
    m_out << kConsoleLineEnd << "Kestavon" << kConsoleLineEnd;
    for (;;) {
      // Flushed so the prompt appears before the read waits for input.
      m_out << ">" << std::flush;
      std::string word;
      if (!(m_in >> word)) {
        // Nobody can type "shutdown" any more: end as if they had.
        TraceStream(INFO) << "End of console input, shutting down" << std::endl;
        return;
      }
      // These three words end the loop before Execute sees them, so they take no arguments and
      // print nothing.
      if (word == "shutdown" || word == "exit" || word == "quit") return;
      Execute(word);
      m_out << std::flush;
    }
  }

 private:
  // Reads the next word; false (nothing done) at the end of the input.
  bool Next(std::string& word) { return static_cast<bool>(m_in >> word); }

  // The argument of `command`: false, with the command's usage printed,
  // when the input ends before it.
  bool Argument(const std::string& command, std::string& word) {
    if (Next(word)) return true;
    Usage(command);
    return false;
  }

  void Unknown() { Say("unknown command"); }
  // A known command with an argument it does not take: "unknown command",
  // as for an unknown word, and then what the command does take.
  void Unknown(const std::string& command) {
    Unknown();
    Usage(command);
  }
  void Usage(const std::string& command) { PrintUsage(m_out, command); }
  void Say(const std::string& line) { m_out << line << kConsoleLineEnd; }

  // Runs `work` on the event thread and prints what it wrote.
  template <class Work>
  void OnEventThread(Work work) {
    // The work writes into this local stream rather than into `m_out`. Its text reaches the
    // console only after RunOnEventThread returns.
    std::ostringstream text;
    m_layer.RunOnEventThread([&] { work(text); });
    m_out << text.str();
  }

  // Every command that takes arguments checks all of them before it does
  // anything: a missing or malformed one prints the command's usage (an
  // unknown keyword also "unknown command") and nothing else happens.
  void Execute(const std::string& word) {
    std::string arg;
    if (word == "help") {
      PrintHelpPage(m_out);
    } else if (word == "clear") {
      m_out << kClearScreen;
    } else if (word == "refresh") {
      // Each line re-reads its call state before SendCallStateInfo, so what it passes on is the
      // refreshed state.
      OnEventThread([&](std::ostream&) {
        for (const auto& line : m_layer.getAddresses()) {
          line->RefreshCallStateInfo();
          line->SendCallStateInfo();
        }
      });
    } else if (word == "restart") {
      if (!Argument(word, arg)) return;
      // Both "tapi" and "tapilayer" are accepted; the help page shows only the latter.
      if (arg != "tapi" && arg != "tapilayer") return Unknown(word);
      QueueRequest(CClientRequest::REQUEST_TAPIRESTART);
    } else if (word == "makecall") {
      if (!Argument(word, arg)) return;
      if (!IsMakeCallArgument(arg)) return Usage(word);
      // A new call gets a fresh identifier from NewGuidText, and the whole argument, any line
      // selector included, goes on as the phone number.
      QueueAction(CCallAction::CALLACTION_MAKECALL, platform::NewGuidText(), arg);
    } else if (word == "pickup") {
      if (!Argument(word, arg)) return;
      // "*" stands for a pickup without a subscriber number; anything else must be a dialable
      // number.
      if (arg != "*" && !IsDialableNumber(arg)) return Usage(word);
      Pickup(arg);
    } else if (word == "drop") {
      if (!Argument(word, arg)) return;
      // The call identifier is not checked here; QueueForCall looks it up on every line instead.
      if (arg == "*") {
        DropAll();
      } else {
        QueueForCall(CCallAction::CALLACTION_DROP, arg);
      }
    } else if (word == "answer" || word == "hold" || word == "unhold") {
      if (!Argument(word, arg)) return;
      QueueForCall(word == "answer" ? CCallAction::CALLACTION_ANSWER
                   : word == "hold" ? CCallAction::CALLACTION_HOLD
                                    : CCallAction::CALLACTION_UNHOLD,
                   arg);
    } else if (word == "show") {
      if (!Argument(word, arg)) return;
      Show(arg);
    } else if (word == "save") {
      if (!Argument(word, arg)) return;
      if (arg != "config") return Unknown(word);
      // Saving writes both the configuration and the trace switches, while "load config" below
      // only reloads the configuration.
      m_config.SaveConfiguration();
      SaveTraceSwitches();
      Say("done");
    } else if (word == "load") {
      if (!Argument(word, arg)) return;
      if (arg != "config") return Unknown(word);
      m_config.LoadConfiguration();
      Say("done");
    } else if (word == "open" || word == "close") {
      if (!Argument(word, arg)) return;
      if (arg != "address") return Unknown(word);
      if (!Argument(word, arg)) return;
      const std::optional<long> id = ParseAddressId(arg);
      if (!id) return Usage(word);
      OpenOrClose(word == "open", *id);
    } else if (word == "trace") {
      if (!Argument(word, arg)) return;
      if (arg != "on" && arg != "off") return Unknown(word);
      SetTraceToStandardOutput(arg == "on");
      Say(std::string("trace: ") + arg);
    } else if (word == "set") {
      if (!Argument(word, arg)) return;
      // The trace switches are saved after every "set" that Set reports as done, not only after a
      // debug level change.
      if (Set(arg)) SaveTraceSwitches();
    } else {
      Unknown();
    }
  }

  // Builds a new action record with request identifier 0 and hands it to the layer's queue. For
  // drop, answer, hold and unhold the phone number stays empty.
  void QueueAction(int code, const std::string& callId, const std::string& number = "") {
    auto* action = new CCallActionInfo;
    action->CallAction.set(code);
    action->CallID.set(callId);
    action->RequestID.set(0);
    action->PhoneNumber.set(number);
    m_layer.AddCallAction(action);
  }

  void QueueRequest(int code) {
    auto* request = new CClientRequestInfo;
    request->ClientRequest.set(code);
    m_layer.AddClientRequest(request);
  }

  // One action per line that has the call; "CallID not found" when none has.
  void QueueForCall(int code, const std::string& callId) {
    OnEventThread([&](std::ostream& out) {
      bool found = false;
      for (const auto& line : m_layer.getAddresses()) {
        if (!line->isCallExisting(callId)) continue;
        // A call found on two lines queues two actions with the same identifier.
        QueueAction(code, callId);
        found = true;
      }
      if (!found) out << "CallID not found" << kConsoleLineEnd;
    });
  }

  void DropAll() {
    OnEventThread([&](std::ostream& out) {
      // With no lines at all the same "CallID not found" is printed. Otherwise every line drops
      // all its calls and nothing is printed.
      if (m_layer.getAddresses().empty()) out << "CallID not found" << kConsoleLineEnd;
      for (const auto& line : m_layer.getAddresses()) line->DropAllCalls();
    });
  }

  void Pickup(const std::string& subscriber) {
    OnEventThread([&](std::ostream& out) {
      // A pickup needs a default address; without one nothing is queued.
      if (m_layer.getDefaultAddress() == nullptr) {
        out << "No default-address selected" << kConsoleLineEnd;
        return;
      }
      // "*" becomes an empty phone number, the group pickup listed on the help page.
      QueueAction(CCallAction::CALLACTION_PICKUP, platform::NewGuidText(), subscriber == "*" ? "" : subscriber);
    });
  }

  void OpenOrClose(bool open, long id) {
    OnEventThread([&](std::ostream& out) {
      bool found = false;
      for (const auto& line : m_layer.getAddresses()) {
        // Device identifiers are compared as long, the type ParseAddressId returns. Every line
        // with that identifier is opened or closed, each with its own message.
        if (static_cast<long>(line->getAddressID()) != id) continue;
        found = true;
        out << (open ? "Running OpenLine() for Address: " : "Running CloseLine() for Address: ")
            << line->getName() << kConsoleLineEnd;
        if (open) {
          line->OpenLine();
        } else {
          line->CloseLine();
        }
      }
      if (!found) out << "Unknown AddressID" << kConsoleLineEnd;
    });
  }

  void Show(const std::string& what) {
    if (what == "calls") {
      OnEventThread([&](std::ostream& out) {
        for (const auto& line : m_layer.getAddresses()) {
          // The snapshot is taken once per line, so the count and the rows come from the same
          // list; lines without calls are left out entirely.
          const std::list<CTapiCall> calls = line->CallsSnapshot();
          if (calls.empty()) continue;
          out << line->getName() << "\tCurrent Call-count: " << calls.size() << kConsoleLineEnd;
          for (const CTapiCall& call : calls) PrintCallTable(out, call);
          out << kConsoleLineEnd;
        }
      });
    } else if (what == "addresses") {
      OnEventThread([&](std::ostream& out) {
        std::vector<ConsoleLine> lines;
        for (const auto& line : m_layer.getAddresses()) {
          // Only the name, call count and device identifier are copied, which is all
          // PrintLineTable reads from a line.
          lines.push_back({line->getName(), line->CallsSnapshot().size(), line->getAddressID()});
        }
        // The configuration's lock is held for the whole table, as PrintLineTable requires, and is
        // released when the lambda returns.
        auto lock = m_config.lock();
        PrintLineTable(out, m_config.configuration(), lines);
      });
    } else if (what == "config") {
      // This and the following branches read the configuration store on the console's own thread,
      // not on the event thread.
      Say(m_config.toXML());
    } else if (what == "debuglevel") {
      PrintCurrentDebugLevels(m_out);
    } else if (what == "defaultaddress") {
      const std::string name = m_config.getDefaultAddressName();
      Say(name.empty() ? "default address not set" : "default address: " + name);
    } else if (what == "standbydetection") {
      Say(std::string("standbydetection: ") + (m_config.getStandbyDetection() ? "1" : "0"));
    } else if (what == "location") {
      OnEventThread([&](std::ostream& out) {
        const DWORD id = m_layer.getCurrentLocationID(out);
        out << "current location ID: " << id << kConsoleLineEnd;
      });
    } else if (what == "configfilename") {
      Say(m_config.getConfigFileName().string());
    } else {
      // Prints "unknown command" and then every "show" form.
      Unknown("show");
    }
  }

  // The "set" commands; true when the command was recognised and done.
  bool Set(const std::string& what) {
    const std::string command = "set";
    std::string arg;
    if (what == "defaultaddress") {
      if (!Argument(command, arg)) return false;
      const std::optional<long> id = ParseAddressId(arg);
      if (!id) {
        Usage(command);
        return false;
      }
      OnEventThread([&](std::ostream& out) {
        bool found = false;
        for (const auto& line : m_layer.getAddresses()) {
          // Each matching line sets the default address name in turn, so if two lines share the
          // identifier, the last one wins.
          if (static_cast<long>(line->getAddressID()) != *id) continue;
          found = true;
          m_config.setDefaultAddressName(line->getName());
          out << "Default-Address: " << line->getName() << kConsoleLineEnd;
        }
        if (!found) out << "Unknown AddressID" << kConsoleLineEnd;
      });
      // Returns true even for an unknown identifier, so the caller saves the trace switches in
      // that case too.
      return true;
    }
    if (what == "defaultaddressname") {
      if (!Argument(command, arg)) return false;
      m_config.setDefaultAddressName(arg);
      // The name is stored as typed, without checking that any line has it.
      Say("Default-Address: " + arg);
      return true;
    }
    if (what == "standbydetection") {
      if (!Argument(command, arg)) return false;
      if (arg != "on" && arg != "off") {
        Unknown(command);
        return false;
      }
      m_config.setStandbyDetection(arg == "on");
      Say(std::string("standbydetection: ") + (arg == "on" ? "1" : "0"));
      return true;
    }
    if (what == "debuglevel") return SetDebugLevel();
    Unknown(command);
    return false;
  }

  bool SetDebugLevel() {
    const std::string command = "set";
    std::string arg;
    if (!Argument(command, arg)) return false;
    if (arg == "on" || arg == "off") {
      // Every level from 0 to kTraceLevelCount - 1 is switched.
      for (int level = 0; level < kTraceLevelCount; ++level) SetTraceLevel(level, arg == "on");
    } else if (arg == "default") {
      for (int level = 0; level < kTraceLevelCount; ++level) {
        // "default" leaves error, warning, info and functionpath on and switches every other level
        // off.
        SetTraceLevel(level, level == ERROR || level == WARNING || level == INFO || level == FUNCTIONPATH);
      }
    } else if (const std::optional<int> level = DebugLevelNamed(arg)) {
      if (!Argument(command, arg)) return false;
      if (arg != "on" && arg != "off") {
        Unknown(command);
        return false;
      }
      SetTraceLevel(*level, arg == "on");
    } else {
      Unknown(command);
      return false;
    }
    // Printed after every successful change, in the after-change order.
    PrintNewDebugLevels(m_out);
    return true;
  }

  // Only references are held: the layer, the configuration store and both streams must outlive the
  // console.
  ConsoleTapiLayer& m_layer;
  CServerConfigurationStore& m_config;
  std::istream& m_in;
  std::ostream& m_out;
};

}  // namespace

void RunCommandConsole(ConsoleTapiLayer& layer, std::istream& in, std::ostream& out) {
  FunctionTrace trace("RunCommandConsole()");
  CommandConsole(layer, in, out).Run();
}
