/*
 * Runs the built tapictl program against a temporary system root, mostly after registering
 * test_provider.tsp, and checks its output, error text and exit status. Tapictl starts the program
 * with optional standard input and environment. ExpectInOrder checks that fragments occur in
 * sequence without fixing what lies between them, because event lines interleave with command
 * replies. The tests cover listing, dialling, answering, monitoring, pickup, location, provider
 * removal, exit codes and a damaged store. Tests that need an incoming call set TEST_PROVIDER_RING
 * to the caller number they then expect to see.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_root.h"
#include "telephony/tapi_application.h"

namespace {

using RunResult = testsupport::ProgramResult;

class TapictlTest : public testsupport::SystemRootTest {
 protected:
  // Runs tapictl with `args`, standard input from `input`.
  static RunResult Tapictl(const std::vector<std::string>& args, const std::string& input = "",
                           const testsupport::ProgramOptions& options = {}) {
    // The caller's options are copied so that input always replaces whatever input they held,
    // while their environment is kept.
    testsupport::ProgramOptions withInput = options;
    withInput.input = input;
    return testsupport::RunProgram(testsupport::BuiltProgram("tapictl"), args, withInput);
  }

  void AddTestProvider() {
    // Registering the provider is the precondition for every test that opens a line. Because the
    // ASSERT returns only from this helper, the test body still runs after a failed add.
    const RunResult run = Tapictl({"providers", "add", "test_provider.tsp"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("added "), std::string::npos);
  }
};

// Asserts that `texts` occur in `output` in this order.
void ExpectInOrder(const std::string& output, const std::vector<std::string>& texts) {
  // Each search starts just past the previous match, so a fragment listed twice must occur twice.
  // Overlapping text cannot satisfy two entries.
  std::size_t at = 0;
  for (const std::string& text : texts) {
    const std::size_t found = output.find(text, at);
    // Stops at the first missing fragment and prints the whole output, so only the first gap is
    // reported.
    ASSERT_NE(found, std::string::npos) << "missing (in order): " << text << "\n" << output;
    at = found + text.size();
  }
}

}  // namespace

TEST_F(TapictlTest, ListsTheLinesOfAnAddedProvider) {
  AddTestProvider();
  const RunResult providers = Tapictl({"providers"});
  EXPECT_EQ(providers.exitCode, 0);
  // The provider's file name must come before the count line.
  ExpectInOrder(providers.out, {" test_provider.tsp\n", "providers 1\n"});
  const RunResult lines = Tapictl({"lines"});
  ASSERT_EQ(lines.exitCode, 0) << lines.err;
  // The line name holds non-ASCII characters, which must come through the listing unchanged.
  EXPECT_EQ(lines.out, "line 0 name=\"Test Line 0 – Süd\" provider=\"Zentavrix Test Provider\"\nlines 1\n");
}

TEST_F(TapictlTest, DialsAndPrintsTheCallStatesItReceivesUntilItHangsUp) {
  AddTestProvider();
  // --wait 3 limits how long the call is held. The states then run from dialling to connected,
  // then drop, disconnected, idle and hangup.
  const RunResult run = Tapictl({"dial", "0", "+4969123", "--wait", "3"});  // room for a loaded machine
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ExpectInOrder(run.out, {"ok open device=0", "ok dial request=", "number=\"+4969123\"",
                          "event LINE_REPLY request=", " result=0", "state=LINECALLSTATE_DIALING",
                          "state=LINECALLSTATE_PROCEEDING", "state=LINECALLSTATE_CONNECTED", "ok drop",
                          "state=LINECALLSTATE_DISCONNECTED", "state=LINECALLSTATE_IDLE", "ok hangup"});
}

TEST_F(TapictlTest, AnswersAnIncomingCallFromItsInteractiveInput) {
  AddTestProvider();
  testsupport::ProgramOptions ringing;
  ringing.environment = {{"TEST_PROVIDER_RING", "0301234567"}};
  const RunResult run =
      Tapictl({}, "open 0\nwait offering 5\nanswer\nwait connected 5\ncalls\nhangup\nquit\n", ringing);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  // The program opened the line, so the new call arrives with owner privilege. The caller number
  // and name from the provider appear, and "calls" lists the call in the connected state.
  ExpectInOrder(run.out, {"ok open device=0", "event LINE_APPNEWCALL", "privilege=LINECALLPRIVILEGE_OWNER",
                          "state=LINECALLSTATE_OFFERING", "privilege=LINECALLPRIVILEGE_OWNER",
                          "caller=\"0301234567\" callerName=\"Anrufer Ölmann\"",
                          "ok wait LINECALLSTATE_OFFERING", "ok answer", "event LINE_REPLY",
                          "state=LINECALLSTATE_CONNECTED", "ok wait LINECALLSTATE_CONNECTED", "\ncall ",
                          "state=LINECALLSTATE_CONNECTED\n", "state=LINECALLSTATE_IDLE", "ok hangup"});
}

TEST_F(TapictlTest, SetsTheLocationThatOtherProcessesRead) {
  const RunResult run = Tapictl({"location", "set", "--country", "49", "--city", "69"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("current name=\"My Location\" country=49 city=69"), std::string::npos) << run.out;
  char country[8];
  char city[8];
  // Read from this test process, the location shows the setting was stored where other processes
  // find it.
  ASSERT_EQ(tapiGetLocationInfoA(country, city), 0);
  EXPECT_STREQ(country, "49");
  EXPECT_STREQ(city, "69");
  // A city code containing a space is refused with a plain-language reason and no LINEERR_ code
  // name.
  const RunResult bad = Tapictl({"location", "set", "--city", "0 69"});
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_NE(bad.err.find("a value given is not valid"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.err.find("LINEERR_"), std::string::npos) << bad.err;
}

TEST_F(TapictlTest, RemovesAProviderByFileNameAndRefusesAnUnknownOne) {
  AddTestProvider();
  // Provider file names are compared ignoring case: the upper-case add is a duplicate, and the
  // mixed-case remove succeeds.
  const RunResult again = Tapictl({"providers", "add", "TEST_PROVIDER.TSP"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("the provider is already installed"), std::string::npos) << again.err;
  EXPECT_EQ(Tapictl({"providers", "remove", "Test_Provider.tsp"}).exitCode, 0);
  EXPECT_NE(Tapictl({"providers"}).out.find("providers 0"), std::string::npos);
  // The provider is already gone, so a second remove fails with 1.
  EXPECT_EQ(Tapictl({"providers", "remove", "test_provider.tsp"}).exitCode, 1);
  const RunResult help = Tapictl({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: tapictl"), std::string::npos);
}

TEST_F(TapictlTest, InteractiveReportsAFailedCommandAndWithStrictStopsThere) {
  AddTestProvider();
  // Only device 0 exists, so "open 7" fails and "lines" follows it.
  const std::string commands = "open 7\nlines\n";
  const RunResult lenient = Tapictl({"interactive"}, commands);
  EXPECT_EQ(lenient.exitCode, 0);
  EXPECT_NE(lenient.err.find("error open 7"), std::string::npos) << lenient.err;
  EXPECT_NE(lenient.out.find("lines 1\n"), std::string::npos) << lenient.out;

  // With --strict the session ends with 1 at the failure, so "lines" never runs.
  const RunResult strict = Tapictl({"interactive", "--strict"}, commands);
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.err.find("error open 7"), std::string::npos) << strict.err;
  EXPECT_NE(strict.err.find("stopped at the failed command: open 7"), std::string::npos) << strict.err;
  EXPECT_EQ(strict.out.find("lines 1"), std::string::npos) << strict.out;
}

TEST_F(TapictlTest, ADamagedStoreIsAnErrorNotAnEmptyMachine) {
  AddTestProvider();
  const std::filesystem::path database = m_root.path() / "var/lib/zentavrix/registry.db";
  for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(database.string() + suffix);
  // The logs are removed and the database is overwritten with bytes that are not a database.
  std::ofstream(database, std::ios::trunc) << std::string(8192, 'x');
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"lines"}, {"location"}, {"providers"}}) {
    const RunResult result = Tapictl(args);
    EXPECT_EQ(result.exitCode, 1) << args[0];
    EXPECT_NE(result.err.find("registry.db: not a database"), std::string::npos)
        << args[0] << ": " << result.err;
    // No command may print an empty listing in place of the error.
    EXPECT_EQ(result.out.find("lines 0"), std::string::npos) << result.out;
  }
}

TEST_F(TapictlTest, MonitorSeesAnIncomingCallButCannotActOnIt) {
  AddTestProvider();
  testsupport::ProgramOptions ringing;
  ringing.environment = {{"TEST_PROVIDER_RING", "0301234567"}};
  // monitor opens the line with monitor privilege only; incoming calls are still reported to it.
  const RunResult watched = Tapictl({"monitor", "0", "--wait", "1"}, "", ringing);
  EXPECT_EQ(watched.exitCode, 0) << watched.err;
  ExpectInOrder(watched.out,
                {"ok monitor device=0", "event LINE_APPNEWCALL", "privilege=LINECALLPRIVILEGE_MONITOR",
                 "state=LINECALLSTATE_OFFERING", "caller=\"0301234567\""});

  // Answering requires owning the call, so under monitor it must fail with that reason.
  const RunResult answered = Tapictl({}, "monitor 0\nwait offering 5\nanswer\nquit\n", ringing);
  EXPECT_NE(answered.err.find("error answer: this program does not own the call"), std::string::npos) << answered.err;
}

TEST_F(TapictlTest, PicksUpACallAndHangsItUpAfterTheWait) {
  AddTestProvider();
  const RunResult run = Tapictl({"pickup", "0", "0697654321", "--wait", "1"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ExpectInOrder(run.out, {"ok open device=0", "ok pickup request=", "number=\"0697654321\"",
                          "event LINE_REPLY request=", " result=0", "state=LINECALLSTATE_CONNECTED",
                          "ok drop", "state=LINECALLSTATE_IDLE", "ok hangup"});
  // pickup without a device and number is a usage error.
  EXPECT_EQ(Tapictl({"pickup"}).exitCode, 2);
}

TEST_F(TapictlTest, ADialTheProviderRefusesAtOnceEndsWithItsReason) {
  AddTestProvider();
  // "*busy" makes the provider refuse at once. With a 300 wait, timedOut staying false shows the
  // command ends on the refusal rather than waiting out the limit.
  const RunResult run = Tapictl({"dial", "0", "*busy", "--wait", "300"});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.err.find("error dial: the line has no room for another call"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("ok dial"), std::string::npos) << run.out;
}

// Exit status and reason for each way a command can end: 0 done, 1 failed
// with its reason on standard error, 2 a command line tapictl cannot use.
TEST_F(TapictlTest, ExitStatusAndReasonOfEachOutcome) {
  AddTestProvider();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string words;  // expected on standard error; empty: nothing there
  };
  // Numbers starting with '*' choose provider behaviours that the messages describe. Device 7 does
  // not exist. An empty words field requires empty standard error.
  const std::vector<Case> cases = {
      {{"dial", "0", "+4969123", "--wait", "3"}, 0, ""},
      {{"dial", "0", "*silent", "--wait", "1"}, 1, "error dial: the call was not answered in time"},
      {{"dial", "0", "*unreachable", "--wait", "5"}, 1, "error dial: "},
      {{"dial", "0", "*busy"}, 1, "error dial: the line has no room for another call"},
      {{"dial", "7", "+4969123"}, 1, "error open 7: "},
      {{"watch", "7", "--wait", "0"}, 1, "error open 7: "},
      {{"providers", "remove", "nothing.tsp"}, 1, "nothing.tsp"},
      {{"location", "use", "999"}, 1, "error location use: "},
      {{"dial", "0"}, 2, "usage: tapictl dial DEVICE NUMBER"},
      {{"dial", "zero", "123"}, 2, "usage: tapictl dial"},
      {{"watch", "0", "--wait"}, 2, "usage: tapictl watch"},
      {{"lines", "extra"}, 2, "lines takes no arguments"},
      {{"interactive", "--loose"}, 2, "interactive takes only --strict"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = Tapictl(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    if (c.words.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    }
  }
}
