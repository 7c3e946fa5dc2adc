// kestavon.tsp as the system meets it: its exports called directly, its
// launcher entry run by rundll32, and its installation by pindrake.
#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/module_path.h"
#include "platform/registry_store.h"
#include "platform/system_root.h"
#include "platform/win_errors.h"
#include "service_peer.h"
#include "support/run_program.h"
#include "support/temp_root.h"
#include "telephony/var_struct.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kAgentKey = "Software\\Zentavrix\\Kestavon";

// Returns 0xFFFFFFFF when the value cannot be read, so a missing value never matches the 0 or 1
// the tests expect.
uint32_t ReadDword(const char* key, const char* name) {
  platform::RegistryStore store;
  platform::RegistryValue value;
  if (store.GetValue(key, name, &value) != platform::kErrorSuccess) return 0xFFFFFFFF;
  return value.dword;
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads a UTF-16 text of `size` bytes, terminator included, at `offset` in the structure. For
// example, a size of 38 gives 19 units, and the 18 before the terminator become 18 chars, each
// 16-bit unit narrowed to one char.
std::string Text(const void* structure, DWORD size, DWORD offset) {
  // With a size below 2 there is not even a terminator, and size / 2 - 1 would wrap around as an
  // unsigned value.
  if (size < 2) return {};
  const auto* wide = reinterpret_cast<const char16_t*>(static_cast<const unsigned char*>(structure) + offset);
  return std::string(wide, wide + size / 2 - 1);
}

fs::path ClientConfigurationFile() {
  return platform::CommonAppDataPath() / "Zentavrix" / "Quorvanta" / "ClientConfiguration.xml";
}

class AgentExportsTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol at load, so an unresolved import fails here and not in the
    // middle of a test.
    m_library = dlopen(platform::ModulePath("kestavon.tsp").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_library, nullptr) << dlerror();
  }
  void TearDown() override {
    if (m_library == nullptr) return;
    // Runs after every test that loaded the module, including those that never called Init.
    Export<decltype(&TSPI_providerShutdown)>("TSPI_providerShutdown")(0x20002, 3);
    dlclose(m_library);
  }
  // Enumerates the devices and then initialises the provider, in that order. Per the TSPI
  // signature, 0x12345 is the permanent provider ID, kBase is the first line device ID, and the
  // call asks for one line and no phones.
  void Init() {
    DWORD lines = 0;
    // Preset to a nonzero value so the check below proves the provider wrote 0.
    DWORD phones = 7;
    DWORD options = 0;
    ASSERT_EQ(Export<decltype(&TSPI_providerEnumDevices)>("TSPI_providerEnumDevices")(3, &lines, &phones, nullptr,
                                                                                      nullptr, nullptr),
              0);
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(phones, 0u);
    ASSERT_EQ(Export<decltype(&TSPI_providerInit)>("TSPI_providerInit")(0x20002, 0x12345, kBase, 0, 1, 0, nullptr,
                                                                        &options),
              0);
    EXPECT_EQ(options, LINETSPIOPTION_NONREENTRANT);
  }

  // Looks an export up by name and casts it to the exact TSPI type taken with decltype. A missing
  // export is recorded as a failure without stopping the test, and the caller gets nullptr.
  template <typename Function>
  Function Export(const char* name) {
    auto function = reinterpret_cast<Function>(dlsym(m_library, name));
    EXPECT_NE(function, nullptr) << name;
    return function;
  }

  // The line device ID that Init gives the provider's single line. Calls that take a device ID use
  // it.
  static constexpr DWORD kBase = 10;
  void* m_library = nullptr;
};

// Before Init, initial negotiation succeeds but leaves the version at 0. After Init, asking for
// 0x30000 to 0x30001 still yields 0x20002.
TEST_F(AgentExportsTest, NegotiatesTheOneVersionOnlyOnceTheProviderExists) {
  const auto negotiate = Export<decltype(&TSPI_lineNegotiateTSPIVersion)>("TSPI_lineNegotiateTSPIVersion");
  DWORD version = 0;
  EXPECT_EQ(negotiate(INITIALIZE_NEGOTIATION, 0x10000, 0x20002, &version), 0);
  EXPECT_EQ(version, 0u);
  Init();
  EXPECT_EQ(negotiate(kBase, 0x30000, 0x30001, &version), 0);
  EXPECT_EQ(version, 0x00020002u);
}

TEST_F(AgentExportsTest, StructuresDescribeOneLineWithOneAddress) {
  Init();
  // Only the fixed part fits: the texts are counted, not written.
  LINEDEVCAPS small{};
  small.dwTotalSize = sizeof(LINEDEVCAPS);
  telephony::PresetVarStructure(&small);
  ASSERT_EQ(Export<decltype(&TSPI_lineGetDevCaps)>("TSPI_lineGetDevCaps")(kBase, 0x20002, 0, &small), 0);
  // dwNeededSize adds the texts' bytes to the 268-byte fixed part, while dwUsedSize stays at the
  // fixed part because nothing beyond it was written.
  EXPECT_EQ(small.dwNeededSize, 268u + 2 * 38u);
  EXPECT_EQ(small.dwUsedSize, 268u);
  EXPECT_EQ(small.dwLineNameSize, 0u);
  EXPECT_EQ(small.dwPermanentLineID, 0x23450000u);

  // 1024 bytes is enough for the fixed part and the texts, so the line name is written this time.
  std::vector<unsigned char> buffer(1024);
  auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
  caps->dwTotalSize = static_cast<DWORD>(buffer.size());
  telephony::PresetVarStructure(caps);
  ASSERT_EQ(Export<decltype(&TSPI_lineGetDevCaps)>("TSPI_lineGetDevCaps")(kBase, 0x20002, 0, caps), 0);
  EXPECT_EQ(Text(caps, caps->dwLineNameSize, caps->dwLineNameOffset), "Zentavrix Kestavon");
  EXPECT_EQ(caps->dwLineFeatures, LINEFEATURE_MAKECALL);

  const auto addressCaps = Export<decltype(&TSPI_lineGetAddressCaps)>("TSPI_lineGetAddressCaps");
  // Address 0 succeeds and address 1 fails with LINEERR_INVALADDRESSID. The checks below expect
  // the same text and features for both, so the structure is filled even when the address is
  // rejected.
  for (const auto& [address, result] : {std::pair<DWORD, LONG>{0, 0}, {1, LINEERR_INVALADDRESSID}}) {
    std::vector<unsigned char> addressBuffer(1024);
    auto* address_caps = reinterpret_cast<LINEADDRESSCAPS*>(addressBuffer.data());
    address_caps->dwTotalSize = static_cast<DWORD>(addressBuffer.size());
    telephony::PresetVarStructure(address_caps);
    EXPECT_EQ(addressCaps(kBase, address, 0x20002, 0, address_caps), result);
    EXPECT_EQ(Text(address_caps, address_caps->dwAddressSize, address_caps->dwAddressOffset), "Virtual Device");
    EXPECT_EQ(address_caps->dwCallFeatures, 0x080008C4u);
    EXPECT_EQ(address_caps->dwCallStates, 0xC117u);
  }

  DWORD addressID = 5;
  // A null driver call handle still succeeds and yields address 0.
  EXPECT_EQ(Export<decltype(&TSPI_lineGetCallAddressID)>("TSPI_lineGetCallAddressID")(nullptr, &addressID), 0);
  EXPECT_EQ(addressID, 0u);
  LINEDEVSTATUS status{};
  status.dwTotalSize = sizeof status;
  // A null line handle still succeeds, and the status flags are filled.
  EXPECT_EQ(Export<decltype(&TSPI_lineGetLineDevStatus)>("TSPI_lineGetLineDevStatus")(nullptr, &status), 0);
  EXPECT_EQ(status.dwDevStatusFlags, 5u);
}

TEST_F(AgentExportsTest, OpeningTheLineFailsWhileNoServiceAnswers) {
  Init();
  // A port nobody listens on: the one the configuration names.
  fs::create_directories(ClientConfigurationFile().parent_path());
  std::ofstream(ClientConfigurationFile(), std::ios::trunc)
      << "<SerializableClass Type=\"CClientConfiguration\"><Member Name=\"ServerPort\">1</Member>"
         "</SerializableClass>\n";
  HDRVLINE line = nullptr;
  // The open fails with LINEERR_OPERATIONFAILED and leaves the driver line handle null.
  EXPECT_EQ(Export<decltype(&TSPI_lineOpen)>("TSPI_lineOpen")(kBase, nullptr, &line, 0x20002, nullptr),
            LINEERR_OPERATIONFAILED);
  EXPECT_EQ(line, nullptr);
  // The open saved what it read.
  EXPECT_NE(FileText(ClientConfigurationFile()).find(">1<"), std::string::npos);
}

// The launcher entry and the console it starts.
class AgentConfigTest : public testsupport::SystemRootTest {
 protected:
  // Runs the launcher as rundll32 would: the module name followed by a comma, then the entry name,
  // then the given switches.
  testsupport::ProgramResult Launch(std::vector<std::string> switches) {
    std::vector<std::string> args{"kestavon.tsp,", "ProviderConfig"};
    args.insert(args.end(), switches.begin(), switches.end());
    return testsupport::RunProgram(testsupport::BuiltProgram("rundll32"), args);
  }
  // A console stand-in that leaves a mark when started.
  fs::path Console() {
    const fs::path script = m_root.path() / "console.sh";
    std::ofstream(script) << "#!/bin/sh\ntouch '" << Mark().string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }
  fs::path Mark() const { return m_root.path() / "console-started"; }
  // Creates the key path first, because SetString is given a key that may not exist yet.
  static void SetConsolePath(const std::string& path) {
    platform::RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath(kAgentKey), platform::kErrorSuccess);
    store.SetString(kAgentKey, "TolmerinFilePath", path);
  }
  bool MarkAppears() const {
    // Polls for at most 100 × 50 ms, or 5 s, because the console is started without the launcher
    // waiting for it.
    for (int i = 0; i < 100 && !fs::exists(Mark()); ++i) std::this_thread::sleep_for(50ms);
    return fs::exists(Mark());
  }
};

TEST_F(AgentConfigTest, LanguageSwitchesAreWrittenAndTheConsoleIsStarted) {
  SetConsolePath(Console().string());
  const auto german = Launch({"/language=de"});
  EXPECT_EQ(german.exitCode, 0) << testing::PrintToString(german);
  // The German switch is stored as 1.
  EXPECT_EQ(ReadDword(kAgentKey, "Language"), 1u);
  EXPECT_TRUE(MarkAppears());
  // Both switches are given, in either order, and the stored value is 0 each time.
  for (const auto& order : {std::vector<std::string>{"/language=en", "/language=de"},
                            std::vector<std::string>{"/language=de", "/language=en"}}) {
    EXPECT_EQ(Launch(order).exitCode, 0);
    EXPECT_EQ(ReadDword(kAgentKey, "Language"), 0u);
  }
}

// The launcher still exits 0 in both cases and reports the problem only as German text on stderr.
TEST_F(AgentConfigTest, AMissingOrUnsetConsoleIsSaidAndNothingWaits) {
  const auto unset = Launch({});
  EXPECT_EQ(unset.exitCode, 0) << testing::PrintToString(unset);
  EXPECT_NE(unset.err.find("Keine Provider Konfiguration verfügbar!"), std::string::npos) << unset.err;

  // A path under the temporary root that names no file, so the console cannot be started.
  const std::string missing = (m_root.path() / "no-console").string();
  SetConsolePath(missing);
  const auto failed = Launch({});
  EXPECT_EQ(failed.exitCode, 0) << testing::PrintToString(failed);
  EXPECT_NE(failed.err.find("Fehler beim Aufruf der Einstellungsdialoge!"), std::string::npos) << failed.err;
  // The message quotes the configured path.
  EXPECT_NE(failed.err.find("\"" + missing + "\" konnte nicht gestartet werden."), std::string::npos) << failed.err;
}

class AgentInstallTest : public testsupport::SystemRootTest {};

TEST_F(AgentInstallTest, PindrakeInstallsTheAgentWithDefaultSettingsAndRemovesIt) {
  // An older configuration naming another server is put in place first, to show that installing
  // replaces it.
  fs::create_directories(ClientConfigurationFile().parent_path());
  std::ofstream(ClientConfigurationFile()) << "<SerializableClass Type=\"CClientConfiguration\"><Member "
                                              "Name=\"ServerAddress\">old.example</Member></SerializableClass>\n";
  const auto pindrake = testsupport::BuiltProgram("pindrake");
  const auto tapictl = testsupport::BuiltProgram("tapictl");
  // A silent install is expected to exit 1, and the provider listing below shows it took effect.
  // The uninstall below is checked the same way.
  EXPECT_EQ(testsupport::RunProgram(pindrake, {"/kestavon", "/install", "/silent"}).exitCode, 1);
  const auto listed = testsupport::RunProgram(tapictl, {"providers", "list"});
  EXPECT_NE(listed.out.find("kestavon.tsp"), std::string::npos) << testing::PrintToString(listed);
  const std::string configuration = FileText(ClientConfigurationFile());
  // After installing, the configuration names the local host and no longer the old server.
  EXPECT_NE(configuration.find("127.0.0.1"), std::string::npos) << configuration;
  EXPECT_EQ(configuration.find("old.example"), std::string::npos) << configuration;

  EXPECT_EQ(testsupport::RunProgram(pindrake, {"/kestavon", "/uninstall", "/silent"}).exitCode, 1);
  const auto after = testsupport::RunProgram(tapictl, {"providers", "list"});
  EXPECT_EQ(after.out.find("kestavon.tsp"), std::string::npos) << testing::PrintToString(after);
}

TEST_F(AgentInstallTest, AnApplicationDialsThroughTheAgentAndFollowsTheServiceStates) {
  agenttest::ServicePeer service;
  const auto tapictl = testsupport::BuiltProgram("tapictl");
  ASSERT_EQ(testsupport::RunProgram(tapictl, {"providers", "add", "kestavon.tsp"}).exitCode, 0);
  // After the installation, which writes the defaults.
  fs::create_directories(ClientConfigurationFile().parent_path());
  std::ofstream(ClientConfigurationFile()) << "<SerializableClass Type=\"CClientConfiguration\"><Member "
                                              "Name=\"ServerPort\">"
                                           << service.port() << "</Member></SerializableClass>\n";
  testsupport::StartedProgram dial;
  // Dials in a separate process so the test can play the service while the dial is in progress.
  ASSERT_TRUE(dial.Start(tapictl, {"dial", "0", "+49 (30) 123", "--wait", "10"}));
  ASSERT_TRUE(service.Accept());
  const std::string request = service.NextMessage();
  ASSERT_EQ(agenttest::Member(request, "CallAction"), "CALLACTION_MAKECALL") << request;
  // The destination is sent with spaces and brackets removed.
  EXPECT_EQ(agenttest::Member(request, "PhoneNumber"), "+4930123");
  const std::string callID = agenttest::Member(request, "CallID").value_or("");
  // The RequestID from the MAKECALL is echoed back with result 0 so the agent can match the result
  // to its dial.
  ASSERT_TRUE(service.Send(agenttest::ResultMessage(std::stoi(agenttest::Member(request, "RequestID").value_or("0")),
                                                    callID, 0)));
  // After a successful dial the agent asks the service for the call's state.
  EXPECT_EQ(agenttest::Member(service.NextMessage(), "CallAction"), "CALLACTION_UPDATECALLSTATEINFO");
  ASSERT_TRUE(service.Send(agenttest::StateMessage(callID, "LINECALLSTATE_CONNECTED", {{"CalledID", "+4930123"}})));
  // The pause keeps CONNECTED and IDLE apart in time. The order of the states is checked in the
  // output below.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(service.Send(agenttest::StateMessage(callID, "LINECALLSTATE_IDLE", {{"CalledID", "+4930123"}})));
  // Hanging up a call that is already idle may still ask the service to drop it.
  const std::string drop = service.NextMessage(3s);
  if (!drop.empty()) {
    EXPECT_EQ(agenttest::Member(drop, "CallID"), callID);
    service.Send(agenttest::ResultMessage(std::stoi(agenttest::Member(drop, "RequestID").value_or("0")), callID, 0));
  }
  const auto result = dial.Finish();
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  // Only the line from the first LINE_REPLY event to its newline is checked for an error code.
  const std::size_t reply = result.out.find("event LINE_REPLY");
  ASSERT_NE(reply, std::string::npos) << result.out;
  EXPECT_EQ(result.out.substr(reply, result.out.find('\n', reply) - reply).find("LINEERR"), std::string::npos)
      << result.out;
  const std::size_t dialling = result.out.find("DIALING");
  const std::size_t connected = result.out.find("CONNECTED");
  ASSERT_NE(dialling, std::string::npos) << result.out;
  ASSERT_NE(connected, std::string::npos) << result.out;
  EXPECT_LT(dialling, connected);
  EXPECT_NE(result.out.find("IDLE", connected), std::string::npos) << result.out;
}

}  // namespace
