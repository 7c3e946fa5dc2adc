/*
 * Drives the service's text console through string streams: Type feeds a whole input to
 * RunCommandConsole, which reads until the stream ends, then strips the banner and prompts and
 * splits the rest at CR LF. One input can hold several commands, as in "set standbydetection off
 * show standbydetection", and the expected lines give each reply in order. ConnectedCall places a
 * call from the console and waits on the fixture's dispatcher for its connected report, which
 * gives the CallID used by the drop, show and close tests. Besides the printed lines, the tests
 * check effects through the fixture's store and layer, the trace levels and the registry.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/trace_log.h"
#include "platform/registry_store.h"
#include "service/console/command_console.h"
#include "service/console/help_page.h"
#include "tapi_layer_fixture.h"

namespace {

// The console on the test provider's two lines, typed into through a
// stream; a recorder stands in for the service core.
class CommandConsoleTest : public TapiLayerTest {
 protected:
  // Everything the console printed for `input` after its banner, with the
  // prompts taken out, cut into lines at CR LF.
  std::vector<std::string> Type(const std::string& input) {
    std::istringstream in(input);
    std::ostringstream out;
    RunCommandConsole(*m_layer, in, out);
    std::string text = out.str();
    const std::string banner = "\r\nKestavon\r\n";
    // rfind with position 0 is a starts-with test: the banner must open the output.
    EXPECT_EQ(text.rfind(banner, 0), 0u) << text;
    text.erase(0, banner.size());
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A '>' met while the line is still empty is a prompt and is dropped. For example, ">unknown
      // command\r\n>" gives the single line "unknown command", and the trailing prompt leaves
      // nothing behind.
      if (text[i] == '>' && line.empty()) continue;
      if (text.compare(i, 2, "\r\n") == 0) {
        lines.push_back(line);
        line.clear();
        // Skips the LF of the CR LF pair just matched.
        ++i;
      } else {
        line += text[i];
      }
    }
    // Any text after the last CR LF, other than a prompt, counts as a failure.
    EXPECT_TRUE(line.empty()) << "a line without its end: " << line;
    return lines;
  }

  // Starts a call on line 0 from the console and waits until it is connected.
  std::string ConnectedCall() {
    EXPECT_TRUE(Type("makecall #000123").empty());
    std::string callId;
    // Scans all state reports for one in the connected state and takes its CallID.
    m_dispatcher.WaitUntil([&](const Reports& r) {
      for (const auto& state : r.states) {
        if (state.LineCallState.get() == static_cast<int>(LINECALLSTATE_CONNECTED)) callId = state.CallID.get();
      }
      return !callId.empty();
    });
    EXPECT_FALSE(callId.empty());
    return callId;
  }

  static std::string Padded(const std::string& text, std::size_t width) {
    // Pads with spaces up to width but never cuts. Padded("help", 35) is "help" plus 31 spaces,
    // and a longer text comes back unchanged.
    return text + std::string(text.size() < width ? width - text.size() : 0, ' ');
  }
};

// Bad input answers with "unknown command" and/or the command's usage and
// changes nothing: no call, no restart, no line closed, no setting changed.
TEST_F(CommandConsoleTest, BadInputToEveryCommandGetsItsUsageAndDoesNothing) {
  Start();
  const auto usage = [](const char* command) {
    std::ostringstream out;
    PrintUsage(out, command);
    std::vector<std::string> lines;
    std::istringstream text(out.str());
    // PrintUsage ends each line with CR LF. getline splits at the LF, and the last character, the
    // CR, is cut off.
    for (std::string line; std::getline(text, line);) lines.push_back(line.substr(0, line.size() - 1));
    return lines;
  };
  const auto unknownThen = [&](const char* command) {
    std::vector<std::string> lines{"unknown command"};
    for (const std::string& line : usage(command)) lines.push_back(line);
    return lines;
  };
  const std::vector<std::string> unknown{"unknown command"};
  EXPECT_EQ(usage("makecall"), std::vector<std::string>{"usage: makecall [number]"});
  EXPECT_EQ(usage("pickup"), (std::vector<std::string>{"usage: pickup [subscriber]", "usage: pickup *"}));
  EXPECT_EQ(usage("hold"), std::vector<std::string>{"usage: hold [CallID]"});
  EXPECT_EQ(usage("show").size(), 8u);

  // Per the expected output, "close the door" gives unknown command and close's usage, then one
  // more "unknown command"; "set colour red" does the same with set.
  std::vector<std::string> closeTheDoor = unknownThen("close");
  closeTheDoor.push_back("unknown command");
  std::vector<std::string> setColourRed = unknownThen("set");
  setColourRed.push_back("unknown command");
  struct Case {
    std::string input;
    std::vector<std::string> output;
  };
  const Case cases[] = {
      {"frobnicate", unknown},
      {"Help", unknown},
      {"makecall", usage("makecall")},
      {"makecall #01", usage("makecall")},  // a line selector and no number
      {"makecall #ab0123", usage("makecall")},
      {"makecall show", usage("makecall")},
      {"makecall 0301x234", usage("makecall")},
      {"pickup", usage("pickup")},
      {"pickup someone", usage("pickup")},
      {"drop", usage("drop")},
      {"trace", usage("trace")},
      {"trace loud", unknownThen("trace")},
      {"drop no-such-call", {"CallID not found"}},
      {"answer", usage("answer")},
      {"hold no-such-call", {"CallID not found"}},
      {"unhold", usage("unhold")},
      {"show", usage("show")},
      {"show nothing", unknownThen("show")},
      {"open", usage("open")},
      {"open line", unknownThen("open")},
      {"open address", usage("open")},
      {"open address x", usage("open")},
      {"close address 0x", usage("close")},
      {"close the door", closeTheDoor},
      {"open address 9", {"Unknown AddressID"}},
      {"close address -1", {"Unknown AddressID"}},
      {"restart", usage("restart")},
      {"restart now", unknownThen("restart")},
      {"save", usage("save")},
      {"save it", unknownThen("save")},
      {"load it", unknownThen("load")},
      {"set", usage("set")},
      {"set colour red", setColourRed},
      {"set debuglevel", usage("set")},
      {"set debuglevel loud", unknownThen("set")},
      {"set debuglevel error", usage("set")},
      {"set debuglevel error loud", unknownThen("set")},
      {"set standbydetection maybe", unknownThen("set")},
      {"set defaultaddress", usage("set")},
      {"set defaultaddress one", usage("set")},
      {"set defaultaddressname", usage("set")},
      {"exit show calls", {}},
      {"quit", {}},
      {"shutdown", {}},
  };
  // The settings and the error trace level are read before the bad input so they can be compared
  // afterwards.
  const bool standby = m_store.getStandbyDetection();
  const std::string defaultName = m_store.getDefaultAddressName();
  const bool errorTrace = IsTraceLevelOn(ERROR);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Type(c.input), c.output);
  }

  EXPECT_EQ(m_store.getStandbyDetection(), standby);
  EXPECT_EQ(m_store.getDefaultAddressName(), defaultName);
  EXPECT_EQ(IsTraceLevelOn(ERROR), errorTrace);
  EXPECT_EQ(m_layer->getRestartCount(), 0);
  // Both lines still have a non-zero handle, so no bad command closed one.
  ASSERT_EQ(m_layer->getAddresses().size(), 2u);
  for (const auto& line : m_layer->getAddresses()) EXPECT_NE(line->getLineHandle(), 0u) << line->getName();
  // Queued work is done in order: by the time a good call is connected, a
  // call queued by any of the bad commands would have been reported.
  const std::string callId = ConnectedCall();
  // Every state report carries the good call's ID.
  for (const auto& state : m_dispatcher.Snapshot().states) EXPECT_EQ(state.CallID.get(), callId);
}

TEST_F(CommandConsoleTest, MakecallTakesANumberWithOrWithoutALineSelector) {
  Start();
  EXPECT_TRUE(Type("makecall #010123").empty());
  EXPECT_TRUE(Type("makecall +49(30)123-45").empty());
  // Each make-call ends in a result, whether the test line connects it or not.
  ASSERT_TRUE(m_dispatcher.WaitUntil([](const Reports& r) {
    std::set<std::string> calls;
    // Counts distinct CallIDs among the results; the two commands must give two.
    for (const auto& result : r.results) calls.insert(result.CallID.get());
    return calls.size() == 2;
  }));
}

TEST_F(CommandConsoleTest, HelpListsEveryCommandWithItsSyntaxInAColumnOf35) {
  Start();
  const std::vector<std::string> lines = Type("help");
  // A blank line opens and closes the page, so indices 1 through 25 are the commands.
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(lines.front(), "");
  EXPECT_EQ(lines.back(), "");
  EXPECT_EQ(lines[1], Padded("help", 35) + "show this help page");
  EXPECT_EQ(lines[11], Padded("set debuglevel [level] [on|off]", 35) +
                           "level: error, warning, info, debug, functionpath, registry, translator, tapi, xml");
  EXPECT_EQ(lines[23], Padded("trace [on|off]", 35) + "show the trace on this console or not");
  EXPECT_EQ(lines[25], Padded("save config", 35) + "save current config");
  // Every description starts at column 35: index 34 is a space and index 35 is not.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i][34], ' ') << lines[i];
    EXPECT_NE(lines[i][35], ' ') << lines[i];
  }
}

TEST_F(CommandConsoleTest, LineTableShowsInstalledLinesWithFlagsCallCountAndDeviceId) {
  // "Gone Line" appears nowhere in the expected table. The inactive kLine1 row shows only its
  // first two flags.
  Line("Gone Line");
  Line(kLine1).LineActive.set(false);
  Start();
  ConnectedCall();

  const std::vector<std::string> lines = Type("show addresses");
  const std::vector<std::string> expected = {
      Padded("Name", 36) + "   LIS     PIS     Monitor   Owner     Calls  ID ",
      std::string(85, '-'),
      Padded(kLine1, 36) + " | false | false",
      Padded(kLine0, 36) + " | true  | true  | true    | true    | 1    | 0",
      std::string(85, '-'),
      "",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(CommandConsoleTest, ShowCallsPrintsEveryFieldOfEveryCall) {
  Start();
  const std::string callId = ConnectedCall();

  const std::vector<std::string> lines = Type("show calls");
  ASSERT_EQ(lines.size(), 27u);
  // Each line gets a heading with its call count, then a field table in which every name is padded
  // to 20 characters before "| ".
  EXPECT_EQ(lines[0], kLine0 + "\tCurrent Call-count: 1");
  EXPECT_EQ(lines[1], "Field                 Value");
  EXPECT_EQ(lines[2], std::string(90, '-'));
  EXPECT_EQ(lines[3], "AddressName         | " + kLine0);
  EXPECT_EQ(lines[4], "CallID              | " + callId);
  std::smatch handle;
  ASSERT_TRUE(std::regex_match(lines[5], handle, std::regex(R"(hCall               \| (\d+) \(0x([0-9a-f]+)\))")))
      << lines[5];
  // The handle is printed in decimal and in hex, and both must be the same number.
  EXPECT_EQ(std::stoul(handle[1]), std::stoul(handle[2], nullptr, 16));
  EXPECT_EQ(lines[6], "LineCallState       | LINECALLSTATE_CONNECTED");
  EXPECT_EQ(lines[9], "BearerMode          | 0");
  EXPECT_EQ(lines[12], "CalledID            | 0123");
  EXPECT_EQ(lines[21], "CallFeature_Drop    | true");
  EXPECT_EQ(lines[24], "IgnoreCall          | false");
  EXPECT_EQ(lines[25], "");
  EXPECT_EQ(lines[26], "");
}

TEST_F(CommandConsoleTest, DropOfOneCallOrOfAllEndsThemWithoutAWord) {
  // The fixture starts only in the first round. The second round reuses the running layer and
  // drops with "*".
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all);
    if (!m_layer) Start();
    const std::string callId = ConnectedCall();
    EXPECT_TRUE(Type(all ? "drop *" : "drop " + callId).empty());
    EXPECT_TRUE(m_dispatcher.WaitUntil(Reached(callId, LINECALLSTATE_IDLE)));
  }
}

TEST_F(CommandConsoleTest, PickupAsksTheDefaultLineAndTellsWhenThereIsNone) {
  Start();
  // A default name that matches no line gives the message; a matching one lets "pickup *" run on
  // that line.
  m_store.setDefaultAddressName("No such line");
  EXPECT_EQ(Type("pickup *"), std::vector<std::string>{"No default-address selected"});

  m_store.setDefaultAddressName("Line 1");
  EXPECT_TRUE(Type("pickup *").empty());
  ASSERT_TRUE(m_dispatcher.WaitUntil([](const Reports& r) {
    for (const auto& state : r.states) {
      if (state.Reason.get() == static_cast<int>(LINECALLREASON_PICKUP)) return true;
    }
    return false;
  }));
  for (const auto& state : m_dispatcher.Snapshot().states) {
    if (state.Reason.get() != static_cast<int>(LINECALLREASON_PICKUP)) continue;
    EXPECT_EQ(state.AddressName.get(), kLine1);
    EXPECT_EQ(state.CallerID.get(), "") << "a group pickup names no subscriber";
  }
}

TEST_F(CommandConsoleTest, DebugLevelsAreSwitchedListedAndWrittenToTheRegistry) {
  // Names the log whose levels the console writes under "Software\Zentavrix\log\Brackwen".
  InitTrace("Brackwen");
  Start();
  const std::vector<std::string> shown = Type("show debuglevel");
  const std::vector<std::string> defaults = {
      "current debug configuration:", "error:         1", "warning:       1", "info:          1",
      "debug:         0",             "functionpath:  1", "registry:      0", "xml:           0",
      "translator:    0",             "tapi:          0", ""};
  EXPECT_EQ(shown, defaults);

  // Switching one level prints the whole new set, with error now 0, and writes DebugLevel_ERROR as
  // 0 to the registry.
  const std::vector<std::string> changed = Type("set debuglevel error off");
  const std::vector<std::string> expected = {
      "new debug configuration:", "error:         0", "warning:       1", "info:          1",
      "debug:         0",         "functionpath:  1", "registry:      0", "translator:    0",
      "xml:           0",         "tapi:          0", ""};
  EXPECT_EQ(changed, expected);

  platform::RegistryStore store;
  platform::RegistryValue value;
  ASSERT_EQ(store.GetValue("Software\\Zentavrix\\log\\Brackwen", "DebugLevel_ERROR", &value), 0u);
  EXPECT_EQ(value.dword, 0u);

  // "default" restores the levels listed above and writes them back to the registry.
  Type("set debuglevel on set debuglevel default");
  EXPECT_FALSE(IsTraceLevelOn(DEBUG));
  EXPECT_TRUE(IsTraceLevelOn(FUNCTIONPATH));
  EXPECT_TRUE(IsTraceLevelOn(ERROR));
  ASSERT_EQ(store.GetValue("Software\\Zentavrix\\log\\Brackwen", "DebugLevel_DEBUG", &value), 0u);
  EXPECT_EQ(value.dword, 0u);
  ASSERT_EQ(store.GetValue("Software\\Zentavrix\\log\\Brackwen", "DebugLevel_ERROR", &value), 0u);
  EXPECT_EQ(value.dword, 1u);
}

TEST_F(CommandConsoleTest, SettingsChangeTheServiceButReachTheFileOnlyBySaveConfig) {
  Start();
  const auto fileSays = [](const char* member) {
    // A fresh store reads the file itself, so it shows what was saved, not the running service's
    // settings.
    CServerConfigurationStore reread;
    reread.LoadConfiguration();
    auto lock = reread.lock();
    return member == std::string("StandbyDetection") ? reread.configuration().StandbyDetection.getText()
                                                     : reread.configuration().DefaultAddressName.get();
  };
  // Each set takes effect at once. The unknown address ID 7 is refused, and the earlier choice
  // stays.
  EXPECT_EQ(Type("set standbydetection off show standbydetection"),
            (std::vector<std::string>{"standbydetection: 0", "standbydetection: 0"}));
  EXPECT_EQ(Type("set defaultaddress 1 set defaultaddress 7"),
            (std::vector<std::string>{"Default-Address: " + kLine1, "Unknown AddressID"}));
  EXPECT_EQ(Type("show defaultaddress"), std::vector<std::string>{"default address: " + kLine1});
  // Before save config the file still holds the old values.
  EXPECT_EQ(fileSays("StandbyDetection"), "true");
  EXPECT_NE(fileSays("DefaultAddressName"), kLine1);

  EXPECT_EQ(Type("save config"), std::vector<std::string>{"done"});
  EXPECT_EQ(fileSays("StandbyDetection"), "false");
  EXPECT_EQ(fileSays("DefaultAddressName"), kLine1);

  EXPECT_EQ(Type("set defaultaddressname Süd"), std::vector<std::string>{"Default-Address: Süd"});
  // load config replaces the unsaved "Süd" with the saved kLine1.
  EXPECT_EQ(Type("load config show defaultaddress"),
            (std::vector<std::string>{"done", "default address: " + kLine1}));
  EXPECT_EQ(Type("show configfilename"), std::vector<std::string>{m_store.getConfigFileName().string()});
}

TEST_F(CommandConsoleTest, RestartGoesThroughTheClientRequestQueueAndTheLinesComeBack) {
  Start();
  for (const char* command : {"restart tapilayer", "restart tapi"}) {
    SCOPED_TRACE(command);
    const int before = m_layer->getRestartCount();
    EXPECT_TRUE(Type(command).empty());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for up to 10 s until the restart count grows.
    while (m_layer->getRestartCount() == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(m_layer->getRestartCount(), before + 1);
    // Handed to the event thread, so the listing waits for the restart's end.
    EXPECT_EQ(Type("show addresses").size(), 6u);
  }
}

TEST_F(CommandConsoleTest, CloseAndOpenAddressRunOnTheLineWithThatDeviceId) {
  Start();
  const std::string callId = ConnectedCall();
  // Closing the line ends its connected call, which then reaches idle. Opening it again gives the
  // line a non-zero handle.
  EXPECT_EQ(Type("close address 0"), std::vector<std::string>{"Running CloseLine() for Address: " + kLine0});
  EXPECT_TRUE(m_dispatcher.WaitUntil(Reached(callId, LINECALLSTATE_IDLE)));
  EXPECT_EQ(Type("open address 0"), std::vector<std::string>{"Running OpenLine() for Address: " + kLine0});
  EXPECT_NE(m_layer->getAddresses()[0]->getLineHandle(), 0u);
}

}  // namespace
