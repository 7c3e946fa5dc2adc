/*
 * Runs the built qline program as a child process against a temporary system root and checks what
 * it stores by reading back through the same registry store and LineConfiguration loader the
 * provider uses. Before each fixture test, SetUp creates the software key and initialises the
 * provider's configuration store, so every command finds an installed provider; the one test
 * outside the fixture shows the refusal without it. Run and RunOk start the program with
 * arguments, standard input and an optional QLINE_PIN. Tests then inspect NumLines, per-line keys,
 * the printed output and the raw files under the root. Expected exit codes are 0 for done, 1 for a
 * valid command that could not be carried out, and 2 for an unusable command line.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config_store.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "provider/connection_mode.h"
#include "provider/line_configuration.h"
#include "provider/stored_pin.h"
#include "support/run_program.h"
#include "support/temp_root.h"

namespace {

using Result = testsupport::ProgramResult;

// A PIN that cannot turn up anywhere by chance.
constexpr const char* kPin = "k7Q-31415-pin";

// Builds on SystemRootTest, whose m_root path the tests use to reach the store's files on disk.
class QlineTest : public testsupport::SystemRootTest {
 protected:
  // The provider installed as its installation does, with permanent
  // provider identifier 3.
  void SetUp() override {
    platform::RegistryStore store;
    // The key path must exist before initConfigStore runs, and a fatal failure here keeps gtest
    // from running the test body against a half-installed provider.
    ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix"), platform::kErrorSuccess);
    // initConfigStore reports success as 1, not kErrorSuccess. The expected permanent line IDs
    // 0x30000 and 0x30001 in the tests below go with the identifier 3 passed here.
    ASSERT_EQ(initConfigStore(3), 1);
  }

  // Runs qline with `args`; `input` on its standard input and QLINE_PIN
  // unset unless `pinVariable` gives it.
  static Result Run(const std::vector<std::string>& args, const std::string& input = "",
                    std::optional<std::string> pinVariable = std::nullopt) {
    testsupport::ProgramOptions options;
    options.input = input;
    // The entry is always written, so a PIN test never depends on a QLINE_PIN the test runner's
    // own environment may hold.
    options.environment["QLINE_PIN"] = pinVariable;
    // The child has to use the store this process reads afterwards, or none of the read-back
    // checks would see its writes.
    return testsupport::RunProgram(testsupport::BuiltProgram("qline"), args, options);
  }

  static void RunOk(const std::vector<std::string>& args, const std::string& input = "",
                    std::optional<std::string> pinVariable = std::nullopt) {
    const Result result = Run(args, input, pinVariable);
    // Printing the whole result puts exit code, output and error text into the failure message.
    // The ASSERT returns only from this helper, so a calling test carries on after a failed run.
    ASSERT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  }

  static std::string StoredPin(int line) {
    // Reads the raw UserPIN value under Provider_N, bypassing LineConfiguration, so tests see the
    // stored, encrypted form; "(absent)" keeps a missing value apart from an empty one.
    return readConfigString(ProviderKeyPath() + "\\Provider_" + std::to_string(line), "UserPIN", "(absent)");
  }

  // Every byte below the system root: the registry database with its logs.
  std::string EverythingStored() const {
    std::string all;
    // Walks every file, including the -wal and -shm companions beside registry.db. A PIN that sits
    // only in a log not yet merged into the database is still found.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root.path())) {
      // Only regular files have bytes to search; directories and other entries are skipped.
      if (!entry.is_regular_file()) continue;
      std::ifstream file(entry.path(), std::ios::binary);
      // Binary mode keeps every byte exactly as it is on disk, so CR or NUL bytes do not change
      // what the search sees.
      all.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return all;
  }
};

TEST_F(QlineTest, AddedWifiLinesReadBackThroughTheProvidersConfigurationWithFreshIdentifiers) {
  RunOk({"add", "--name", "Desk phone", "--wifi", "192.168.1.20"});
  const Result second =
      Run({"add", "--name", "Home", "--wifi", "phone.example", "--port", "6001", "--cloud-fallback", "off"});
  ASSERT_EQ(second.exitCode, 0) << testing::PrintToString(second);
  EXPECT_EQ(second.out, "Added line 1 \"Home\" (permanent line ID 0x30001)\n");
  EXPECT_EQ(readConfigDWORD(ProviderKeyPath(), "NumLines", 0), 2u);

  // The line is read the way the provider reads it, not through qline, so this checks the stored
  // format rather than qline's own view of it.
  LineConfiguration desk(0);
  desk.LoadFromRegistry();
  EXPECT_EQ(desk.getLineName(), "Desk phone");
  // With no caller ID option given, the outgoing caller ID name is expected to equal the line
  // name.
  EXPECT_EQ(desk.getOutCallerIDName(), "Desk phone");
  EXPECT_EQ(desk.getConnectionMode(), kConnectionModeWiFi);
  EXPECT_EQ(desk.getPermanentLineID(), 0x30000u);
  // These are the defaults for options that were not given: cloud fallback on, PushTTL 20, and
  // port 6000 below.
  EXPECT_TRUE(desk.getCloudFallBack());
  EXPECT_EQ(desk.getPushSettings().PushTTL, 20u);
  WifiConnectionSettings wifi = desk.getWifiSettings();
  // A dotted address selects IP-address mode. The host name "phone.example" below selects
  // host-name mode instead and leaves IPAddress empty.
  EXPECT_EQ(wifi.TcpConnectionMode, kTcpConnectionIpAddress);
  EXPECT_EQ(wifi.IPAddress, "192.168.1.20");
  EXPECT_EQ(wifi.Port, 6000u);

  LineConfiguration home(1);
  home.LoadFromRegistry();
  EXPECT_EQ(home.getPermanentLineID(), 0x30001u);
  // "--cloud-fallback off" turns the default off for this line only.
  EXPECT_FALSE(home.getCloudFallBack());
  wifi = home.getWifiSettings();
  EXPECT_EQ(wifi.TcpConnectionMode, kTcpConnectionHostname);
  EXPECT_EQ(wifi.Hostname, "phone.example");
  EXPECT_EQ(wifi.IPAddress, "");
  EXPECT_EQ(wifi.Port, 6001u);
}

TEST_F(QlineTest, AddingOverAKeyARemovedLineLeftBehindStartsFromDefaults) {
  // This simulates the key a removed line leaves behind: values exist under index 0 while NumLines
  // is still 0, so the next add reuses index 0.
  LineConfiguration leftover(0);
  leftover.setPermanentLineID(0x30007);
  leftover.setUserPIN("1111");
  leftover.setAppSettings({"/bin/old", "#", true});
  leftover.SaveToRegistry();  // NumLines stays 0: the line was removed

  // The add must replace the key rather than merge into it. Otherwise the old PIN, application
  // path and run-as-user flag would reappear on the new line.
  RunOk({"add", "--name", "New", "--wifi", "10.0.0.5"});
  LineConfiguration added(0);
  added.LoadFromRegistry();
  // The permanent ID comes from the fresh counter (0x30000), not from the leftover 0x30007.
  EXPECT_EQ(added.getPermanentLineID(), 0x30000u);
  EXPECT_EQ(added.getUserPIN(), "");
  EXPECT_EQ(added.getAppSettings().AppPath, "");
  EXPECT_FALSE(added.getAppSettings().AppRunAsUser);
}

TEST_F(QlineTest, SetChangesOnlyWhatItIsGiven) {
  RunOk({"add", "--name", "Desk phone", "--wifi", "192.168.1.20", "--port", "6001"});
  // The PIN is read from standard input, with its trailing newline not kept.
  RunOk({"pin", "0"}, "2468\n");

  // Switching from an address to a host name drops the stored IP address but keeps port 6001, the
  // name, the PIN and the permanent ID.
  RunOk({"set", "0", "--wifi", "desk.example"});
  LineConfiguration line(0);
  line.LoadFromRegistry();
  WifiConnectionSettings wifi = line.getWifiSettings();
  EXPECT_EQ(wifi.TcpConnectionMode, kTcpConnectionHostname);
  EXPECT_EQ(wifi.Hostname, "desk.example");
  EXPECT_EQ(wifi.IPAddress, "") << "the old static address belongs to the old phone";
  EXPECT_EQ(wifi.Port, 6001u);
  EXPECT_EQ(line.getLineName(), "Desk phone");
  EXPECT_EQ(line.getUserPIN(), "2468");
  EXPECT_EQ(line.getPermanentLineID(), 0x30000u);

  // Switching to application mode keeps the stored WiFi host name, as the check below shows. A set
  // never adds a line, so NumLines stays 1.
  RunOk({"set", "0", "--application", "/usr/bin/dial", "--parameters", "call #", "--name", "Dialer"});
  line.LoadFromRegistry();
  EXPECT_EQ(line.getConnectionMode(), kConnectionModeApplication);
  EXPECT_EQ(line.getAppSettings().AppPath, "/usr/bin/dial");
  EXPECT_EQ(line.getAppSettings().AppParams, "call #");
  EXPECT_EQ(line.getLineName(), "Dialer");
  EXPECT_EQ(line.getWifiSettings().Hostname, "desk.example");
  EXPECT_EQ(line.getUserPIN(), "2468");
  EXPECT_EQ(readConfigDWORD(ProviderKeyPath(), "NumLines", 0), 1u);
}

TEST_F(QlineTest, PinIsStoredEncryptedFromInputOrEnvironmentAndNeverShownInTheClear) {
  RunOk({"add", "--name", "Desk phone", "--wifi", "192.168.1.20"});
  struct Source {
    const char* name;
    std::string input;
    std::optional<std::string> variable;
  };
  // Both PIN sources are tried in turn. On standard input the CRLF ending must not become part of
  // the PIN. When QLINE_PIN is set it wins, and the "ignored" input must go unused.
  for (const Source& source : {Source{"standard input", std::string(kPin) + "\r\n", std::nullopt},
                               Source{"QLINE_PIN", "ignored\n", kPin}}) {
    SCOPED_TRACE(source.name);
    // Clearing first makes each round start with no PIN, so a pass cannot rely on the value the
    // previous source stored.
    RunOk({"pin", "0", "--clear"});
    const Result result = Run({"pin", "0"}, source.input, source.variable);
    ASSERT_EQ(result.exitCode, 0) << testing::PrintToString(result);
    // The PIN must not be echoed on either output stream.
    EXPECT_EQ(result.out.find(kPin), std::string::npos);
    EXPECT_EQ(result.err.find(kPin), std::string::npos);

    // The stored value must decrypt to the PIN yet must not contain it literally.
    const std::string stored = StoredPin(0);
    EXPECT_EQ(DecryptStoredPIN(stored), kPin);
    EXPECT_EQ(stored.find(kPin), std::string::npos);
    LineConfiguration line(0);
    line.LoadFromRegistry();
    EXPECT_EQ(line.getUserPIN(), kPin);
    const Result list = Run({"list"});
    EXPECT_EQ(list.out.find(kPin), std::string::npos);
    // list reports only whether a PIN is set, never its value.
    EXPECT_NE(list.out.find("  set\n"), std::string::npos) << list.out;
  }
  // The raw-byte search finds the PIN anywhere in the files, including logs that value-level reads
  // never see. Finding "Desk phone" first shows the search can see stored text at all, so a clean
  // result cannot pass by reading nothing.
  const std::string everything = EverythingStored();
  ASSERT_NE(everything.find("Desk phone"), std::string::npos)
      << "the search does not see the stored settings";
  EXPECT_EQ(everything.find(kPin), std::string::npos) << "the PIN lies in the clear below the system root";

  RunOk({"pin", "0", "--clear"});
  // After --clear the stored value decrypts to an empty string and list shows none.
  EXPECT_EQ(DecryptStoredPIN(StoredPin(0)), "");
  EXPECT_NE(Run({"list"}).out.find("  none\n"), std::string::npos);
}

TEST_F(QlineTest, ListShowsEveryLineWithItsModeAddressAndWhetherAPinIsSet) {
  // With no lines configured, list prints a hint instead of the table header.
  EXPECT_EQ(Run({"list"}).out, "No lines configured (qline add adds one).\n");
  RunOk({"add", "--name", "Desk phone", "--wifi", "192.168.1.20", "--port", "6001"});
  RunOk({"add", "--name", "Home", "--wifi", "phone.example"});
  RunOk({"add", "--name", "Dialer", "--application", "/usr/bin/dial", "--parameters", "call #"});
  // The PIN comes through QLINE_PIN here, with empty standard input.
  RunOk({"pin", "1"}, "", "2468");

  const Result list = Run({"list"});
  EXPECT_EQ(list.exitCode, 0);
  // Each column is as wide as its widest entry plus two spaces. For example, ADDRESS is 20
  // characters for "/usr/bin/dial call #", plus two. WiFi addresses show host:port with the
  // default 6000 filled in; application lines show path and parameters.
  EXPECT_EQ(list.out,
            "LINE  NAME        MODE         ADDRESS               PIN\n"
            "0     Desk phone  WiFi         192.168.1.20:6001     none\n"
            "1     Home        WiFi         phone.example:6000    set\n"
            "2     Dialer      Application  /usr/bin/dial call #  none\n");
  EXPECT_EQ(list.err, "");
}

TEST(QlineWithoutProviderTest, EveryCommandTellsToInstallTheProviderFirst) {
  // A bare TempRoot without the fixture's SetUp means no provider is installed, so every command
  // must exit 1 and say how to install it.
  testsupport::TempRoot root;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"list"},
                                             {"add", "--name", "x", "--wifi", "10.0.0.1"},
                                             {"set", "0", "--name", "x"},
                                             {"pin", "0", "--clear"}}) {
    const Result result = testsupport::RunProgram(testsupport::BuiltProgram("qline"), args);
    EXPECT_EQ(result.exitCode, 1) << args[0];
    EXPECT_NE(result.err.find("install it first: tapictl providers add quorvanta.tsp"), std::string::npos)
        << result.err;
  }
  // The refusal must come before any write: the provider key is still absent afterwards.
  platform::RegistryStore store;
  EXPECT_EQ(store.OpenKey(ProviderKeyPath()), platform::kErrorFileNotFound) << "qline made the provider key";
}

TEST_F(QlineTest, BadCommandsFailWithAReasonAndChangeNothing) {
  RunOk({"add", "--name", "Desk phone", "--wifi", "192.168.1.20"});
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    const char* message;
  };
  // Each case gives the expected exit code, a fragment of the reason on standard error, and must
  // print nothing on standard output. Port values 0, 65536 and -6000 are refused and Bluetooth 0
  // and 256 are refused, so the accepted ranges are 1 to 65535 and 1 to 255. A PIN given as an
  // argument is refused, and a 255-character PIN is too long.
  const std::vector<Case> cases = {
      {{}, "", 2, "missing command"},
      {{"frobnicate"}, "", 2, "unknown command"},
      {{"list", "0"}, "", 2, "list takes no arguments"},
      {{"add", "--wifi", "10.0.0.1"}, "", 2, "add needs --name"},
      {{"add", "--name", "x"}, "", 2, "add needs --wifi, --application or --bluetooth"},
      {{"add", "--name", "x", "--wifi", "10.0.0.1", "--application", "/bin/true"}, "", 2, "one of --wifi"},
      {{"add", "--name", "x", "--bluetooth", "3", "--wifi", "10.0.0.1"}, "", 2, "one of --wifi"},
      {{"add", "--name", "x", "--bluetooth", "0"}, "", 2, "--bluetooth takes a COM port number"},
      {{"add", "--name", "x", "--bluetooth", "256"}, "", 2, "--bluetooth takes"},
      {{"add", "--name", "x", "--bluetooth", "COMX"}, "", 2, "--bluetooth takes"},
      {{"add", "--name", "x", "--bluetooth", ""}, "", 2, "--bluetooth takes"},
      {{"ports", "all"}, "", 2, "ports takes no arguments"},
      {{"add", "--name", "x", "--application", "/bin/true", "--port", "6000"}, "", 2, "--port belongs"},
      {{"add", "--name", "x", "--wifi", "10.0.0.1", "--port", "0"}, "", 2, "bad port \"0\""},
      {{"add", "--name", "x", "--wifi", "10.0.0.1", "--port", "65536"}, "", 2, "bad port"},
      {{"add", "--name", "x", "--wifi", "10.0.0.1", "--port", "-6000"}, "", 2, "bad port"},
      {{"add", "--name", "x", "--wifi", "10.0.0.1", "--port"}, "", 2, "--port needs a value"},
      {{"add", "--name", "", "--wifi", "10.0.0.1"}, "", 2, "non-empty name"},
      {{"add", "--name", "x", "--wifi", "10.0.0.1", "--cloud-fallback", "yes"}, "", 2, "on or off"},
      {{"add", "--name", "x", "--wifi", "10.0.0.1", "--colour", "red"}, "", 2, "unknown option \"--colour\""},
      {{"set", "one", "--name", "x"}, "", 2, "needs a line number"},
      {{"set", "0"}, "", 2, "at least one option"},
      {{"set", "1", "--name", "x"}, "", 1, "no line 1 (1 configured"},
      {{"set", "0", "--port", "70000"}, "", 2, "bad port"},
      {{"pin", "0", "4711"}, "", 2, "never"},
      {{"pin", "1"}, "4711\n", 1, "no line 1"},
      {{"pin", "0"}, "", 1, "no PIN on standard input"},
      {{"pin", "0"}, "\n", 1, "empty PIN (use --clear"},
      {{"pin", "0"}, std::string(255, '7') + "\n", 1, "longer than 254"},
  };
  for (const Case& c : cases) {
    const Result result = Run(c.args, c.input);
    EXPECT_EQ(result.exitCode, c.exitCode) << testing::PrintToString(c.args);
    EXPECT_NE(result.err.find(c.message), std::string::npos)
        << testing::PrintToString(c.args) << ": " << result.err;
    EXPECT_EQ(result.out, "") << testing::PrintToString(c.args);
  }
  // After every refusal the store is as the single add left it: one line, default port, no PIN,
  // and NextPermLineID still 1. A refused add must therefore be checked before it reserves an
  // identifier.
  EXPECT_EQ(readConfigDWORD(ProviderKeyPath(), "NumLines", 0), 1u);
  LineConfiguration line(0);
  line.LoadFromRegistry();
  EXPECT_EQ(line.getLineName(), "Desk phone");
  EXPECT_EQ(line.getWifiSettings().Port, 6000u);
  EXPECT_EQ(line.getUserPIN(), "");
  EXPECT_EQ(readConfigDWORD(ProviderKeyPath(), "NextPermLineID", 0), 1u)
      << "a refused add took an identifier";
}

TEST_F(QlineTest, BluetoothPortIsSetByNumberOrComName) {
  // A plain number is taken as the COM port number.
  RunOk({"add", "--name", "Pocket phone", "--bluetooth", "4"});
  LineConfiguration line(0);
  line.LoadFromRegistry();
  EXPECT_EQ(line.getConnectionMode(), kConnectionModeBluetooth);
  EXPECT_EQ(line.getBluetoothSettings().BTSerialPort, 4u);
  // The device path \\.\com12 is accepted in lower case and yields port 12, which list shows as
  // COM12.
  RunOk({"set", "0", "--bluetooth", "\\\\.\\com12"});
  line.LoadFromRegistry();
  EXPECT_EQ(line.getBluetoothSettings().BTSerialPort, 12u);
  EXPECT_NE(Run({"list"}).out.find("Bluetooth  COM12"), std::string::npos) << Run({"list"}).out;
}

TEST_F(QlineTest, APinOfTheLongestLengthIsTaken) {
  RunOk({"add", "--name", "Desk phone", "--wifi", "192.168.1.20"});
  // 254 characters is the longest PIN accepted; the bad-command cases refuse 255.
  const std::string longest(254, '7');
  RunOk({"pin", "0"}, longest + "\n");
  LineConfiguration line(0);
  line.LoadFromRegistry();
  EXPECT_EQ(line.getUserPIN(), longest);
}

// Two shells adding lines at the same moment: every add that says it added
// a line did, under a number and a permanent identifier of its own.
TEST_F(QlineTest, AddsRunningAtOnceGetDistinctLinesAndReportOnlyWhatWasStored) {
  constexpr int kPerLoop = 10;
  std::vector<std::unique_ptr<testsupport::StartedProgram>> loops;
  for (const char* loop : {"a", "b"}) {
    auto shell = std::make_unique<testsupport::StartedProgram>();
    // Each shell runs kPerLoop adds one after another, naming lines a1 to a10 or b1 to b10. "$0"
    // is the qline path passed after the script. A failed add prints FAILED instead of ending the
    // loop.
    const std::string script = "for i in $(seq " + std::to_string(kPerLoop) + "); do \"$0\" add --name " +
                               loop + "$i --wifi 10.0.0.1 || echo FAILED; done";
    // Both shells start before either is finished, so their adds overlap in time.
    ASSERT_TRUE(shell->Start("sh", {"-c", script, testsupport::BuiltProgram("qline").string()}));
    loops.push_back(std::move(shell));
  }
  std::set<std::string> reported;
  for (auto& loop : loops) {
    const Result result = loop->Finish();
    ASSERT_EQ(result.exitCode, 0) << testing::PrintToString(result);
    EXPECT_EQ(result.out.find("FAILED"), std::string::npos) << result.out << result.err;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
      // Every output line must be an "Added line N" report. The number is taken from offset 11,
      // just past "Added line ", up to the next space.
      ASSERT_EQ(line.rfind("Added line ", 0), 0u) << line;
      reported.insert(line.substr(11, line.find(' ', 11) - 11));
    }
  }
  // Twenty distinct reported numbers, NumLines of 20, and each index 0 to 19 reported exactly once
  // together show that no two adds took the same slot and no add was lost.
  EXPECT_EQ(reported.size(), 2u * kPerLoop);
  ASSERT_EQ(readConfigDWORD(ProviderKeyPath(), "NumLines", 0), 2u * kPerLoop);
  std::set<std::string> names;
  std::set<uint32_t> permanentIds;
  for (uint32_t index = 0; index < 2 * kPerLoop; ++index) {
    EXPECT_EQ(reported.count(std::to_string(index)), 1u) << index;
    LineConfiguration line(index);
    line.LoadFromRegistry();
    names.insert(line.getLineName());
    permanentIds.insert(line.getPermanentLineID());
  }
  // Distinct names and permanent IDs across all 20 keys show that no add overwrote another add's
  // stored line.
  EXPECT_EQ(names.size(), 2u * kPerLoop);
  EXPECT_EQ(permanentIds.size(), 2u * kPerLoop);
}

TEST_F(QlineTest, ADamagedStoreIsReportedAsSuchNotAsAMissingProvider) {
  const std::filesystem::path database = m_root.path() / "var/lib/zentavrix/registry.db";
  // The -wal and -shm companions are deleted, then 8192 bytes of 'x' replace the database, so only
  // an unreadable file remains to be opened.
  for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(database.string() + suffix);
  std::ofstream(database, std::ios::trunc) << std::string(8192, 'x');
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list"},
                                               {"add", "--name", "A", "--wifi", "10.0.0.1"},
                                               {"pin", "0", "--clear"}}) {
    const Result result = Run(args);
    // Each command must fail with 1 and name the file's state, rather than reporting the provider
    // as not installed.
    EXPECT_EQ(result.exitCode, 1) << args[0];
    EXPECT_NE(result.err.find("registry.db: not a database"), std::string::npos) << result.err;
  }
}

}  // namespace
