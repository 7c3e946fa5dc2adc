// quorvanta.tsp as the system meets it: installed by the dialer, entered by
// the launcher, and asked for its structures through its exports.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/module_path.h"
#include "platform/private_folder.h"
#include "platform/registry_store.h"
#include "platform/system_root.h"
#include "platform/text_conversion.h"
#include "platform/win_errors.h"
#include "support/eventually.h"
#include "support/run_program.h"
#include "support/temp_root.h"
#include "telephony/tapi_application.h"
#include "telephony/var_struct.h"

namespace {

// Registry key of the provider's own settings. The tests read PermProviderID, NumLines,
// TraceToFile, Language and NextPermLineID back from it through ReadDword.
constexpr const char* kProviderKey = "Software\\Zentavrix\\Quorvanta";
// Subkey of the provider's first line. SetLine writes the line's settings here (LineName,
// ConnectionMode, AppPath, AppParams, OutCallerID), and the device-caps test reads PermanentLineID
// back from it.
constexpr const char* kLineKey = "Software\\Zentavrix\\Quorvanta\\Provider_0";

// Reads one DWORD value. Any error from GetValue gives 0xFFFFFFFF, so a test can tell a value that
// was never written from a stored 0; the ProviderConfig test relies on this for Language.
uint32_t ReadDword(const char* key, const char* name) {
  platform::RegistryStore store;
  platform::RegistryValue value;
  if (store.GetValue(key, name, &value) != platform::kErrorSuccess) return 0xFFFFFFFF;
  return value.dword;
}

std::string FileText(const std::filesystem::path& path) {
  // Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, and
  // RecordedArguments keeps polling on exactly that result.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether the trace file `text` has a line whose message is exactly `message`.
bool HasTraceLine(const std::string& text, const std::string& message) {
  // The "|--" prefix and the trailing newline pin the message to a whole trace line. "Params: "
  // therefore matches only a line whose message is exactly that, not one such as "Params: /add".
  return text.find("|--" + message + "\n") != std::string::npos;
}

// Turns the UTF-16 text stored at `offset` inside a variable-size TAPI structure into a
// std::string, one char per code unit. `size` counts bytes including the terminating NUL, so a
// size of 20 gives 9 characters. A size below 2 cannot hold even the terminator and gives an empty
// string.
std::string Text(const void* structure, DWORD size, DWORD offset) {
  if (size < 2) return {};
  const auto* wide = reinterpret_cast<const char16_t*>(static_cast<const unsigned char*>(structure) + offset);
  return std::string(wide, wide + size / 2 - 1);
}

// Before each test of this fixture, and of ProviderExportsTest built on it, quorvanta.tsp is
// registered by running the dialer program as a user would ("tapictl providers add").
class ProviderEntryTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    const auto added =
        testsupport::RunProgram(testsupport::BuiltProgram("tapictl"), {"providers", "add", "quorvanta.tsp"});
    // A fatal failure in SetUp keeps gtest from running the test body. PrintToString shows the
    // exit code and both outputs of the failed run.
    ASSERT_EQ(added.exitCode, 0) << testing::PrintToString(added);
  }
};

TEST_F(ProviderEntryTest, InstallingThroughTheDialerPreparesTheProviderKey) {
  // 4096 bytes hold the fixed LINEPROVIDERLIST and its entries; dwTotalSize tells
  // lineGetProviderListA how much of the buffer it may fill.
  std::vector<unsigned char> buffer(4096);
  auto* full = reinterpret_cast<LINEPROVIDERLIST*>(buffer.data());
  full->dwTotalSize = static_cast<DWORD>(buffer.size());
  ASSERT_EQ(lineGetProviderListA(TAPI_CURRENT_VERSION, full), 0);
  ASSERT_EQ(full->dwNumProviders, 1u);
  // Entries start dwProviderListOffset bytes from the start of the list, not right after its fixed
  // part.
  const auto* entry = reinterpret_cast<const LINEPROVIDERENTRY*>(buffer.data() + full->dwProviderListOffset);
  // The identifier the runtime lists must be the one the dialer stored under the provider key. The
  // dialer also creates NumLines and TraceToFile with value 0.
  EXPECT_EQ(ReadDword(kProviderKey, "PermProviderID"), entry->dwPermanentProviderID);
  EXPECT_EQ(ReadDword(kProviderKey, "NumLines"), 0u);
  EXPECT_EQ(ReadDword(kProviderKey, "TraceToFile"), 0u);
}

TEST_F(ProviderEntryTest, LauncherEntryWithoutADisplaySetsTheLanguageAndSaysWhyNoWindowOpens) {
  testsupport::ProgramOptions noDisplay;
  // The display variables are mapped to nullopt for the launched program, so its ProviderConfig
  // entry has no display to open a window on.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) noDisplay.environment[name] = std::nullopt;
  noDisplay.timeout = std::chrono::seconds(20);
  const auto english = testsupport::RunProgram(testsupport::BuiltProgram("rundll32"),
                                               {"quorvanta.tsp,", "ProviderConfig", "/language=en", "/add"}, noDisplay);
  // The launcher ends by itself with status 1 (signal 0), not by a crash or by the 20-second
  // timeout.
  EXPECT_EQ(english.exitCode, 1) << testing::PrintToString(english);
  EXPECT_EQ(english.signal, 0);
  EXPECT_NE(english.err.find("quorvanta.tsp: no display to show a window on"), std::string::npos) << english.err;
  EXPECT_NE(english.err.find("DISPLAY"), std::string::npos);
  EXPECT_NE(english.err.find("WAYLAND_DISPLAY"), std::string::npos);
  // The language is stored even though no window opened: /language=en leaves Language 0 and
  // /language=de leaves 1, as checked below.
  EXPECT_EQ(ReadDword(kProviderKey, "Language"), 0u);

  const auto german = testsupport::RunProgram(testsupport::BuiltProgram("rundll32"),
                                              {"quorvanta.tsp,", "ProviderConfig", "/language=de"}, noDisplay);
  EXPECT_EQ(german.exitCode, 1) << testing::PrintToString(german);
  EXPECT_NE(german.err.find("no display"), std::string::npos) << german.err;
  EXPECT_EQ(ReadDword(kProviderKey, "Language"), 1u);
}

// The paths of this process's open descriptors.
std::vector<std::string> OpenFiles() {
  // Collects the targets of the /proc/self/fd links. The error_code overload makes a descriptor
  // that vanishes while being listed give an empty path instead of throwing.
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    paths.push_back(std::filesystem::read_symlink(entry.path(), error).string());
  }
  return paths;
}

// A host may load and unload the provider any number of times: nothing of
// its trace may stay behind, not even the trace file it kept open.
TEST_F(ProviderEntryTest, UnloadingTheProviderClosesItsTraceFile) {
  platform::RegistryStore store;
  const std::string traceKey = "Software\\Zentavrix\\log\\Quorvanta";
  // TraceToFile=1 under the trace key turns on the provider's file trace before the first load.
  // The file is Quorvanta.log in the private folder.
  ASSERT_EQ(store.CreateKeyPath(traceKey), platform::kErrorSuccess);
  ASSERT_EQ(store.SetDword(traceKey, "TraceToFile", 1), platform::kErrorSuccess);
  const std::string traceFile = platform::PrivateFolder() + "Quorvanta.log";
  const std::string library = platform::ModulePath("quorvanta.tsp");
  // Three load and unload rounds. A descriptor left open by an earlier round would show as a count
  // of 2 while loaded, or as a leftover after dlclose.
  for (int load = 0; load < 3; ++load) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto files = OpenFiles();
    EXPECT_EQ(std::count(files.begin(), files.end(), traceFile), 1) << "the trace writes while loaded";
    dlclose(handle);
    // With RTLD_NOLOAD, dlopen returns null when the library is no longer resident, so this shows
    // that dlclose really unloaded it.
    EXPECT_EQ(dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the provider stays unloadable";
    const auto after = OpenFiles();
    EXPECT_EQ(std::count(after.begin(), after.end(), traceFile), 0) << "load " << load;
  }
  // The detach trace line is written before the file is closed, so it survives in the file after
  // the last unload.
  EXPECT_NE(FileText(traceFile).find("DLL_PROCESS_DETACH"), std::string::npos);
}

// The exports the runtime has no application function for, called directly.
class ProviderExportsTest : public ProviderEntryTest {
 protected:
  // Loads the provider into this process and brings it up as the runtime does: enumerate devices,
  // then initialise. The arguments follow the TSPI signatures: permanent provider id 3, version
  // 0x20002, line device base kBase, phone base 0, one line, no phones, and no completion
  // callback.
  void SetUp() override {
    ProviderEntryTest::SetUp();
    m_library = dlopen(platform::ModulePath("quorvanta.tsp").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_library, nullptr) << dlerror();
    DWORD lines = 0;
    DWORD phones = 0;
    DWORD options = 0;
    ASSERT_EQ(Export<decltype(&TSPI_providerEnumDevices)>("TSPI_providerEnumDevices")(3, &lines, &phones, nullptr,
                                                                                      nullptr, nullptr),
              0);
    ASSERT_EQ(Export<decltype(&TSPI_providerInit)>("TSPI_providerInit")(0x20002, 3, kBase, 0, 1, 0, nullptr, &options),
              0);
    // The provider must ask to be called non-reentrantly.
    EXPECT_EQ(options, LINETSPIOPTION_NONREENTRANT);
  }
  void TearDown() override {
    // Nothing to shut down when SetUp failed before the library was loaded. Otherwise the provider
    // is shut down with the same version and id before dlclose unloads its code.
    if (m_library == nullptr) return;
    Export<decltype(&TSPI_providerShutdown)>("TSPI_providerShutdown")(0x20002, 3);
    dlclose(m_library);
  }

  template <typename Function>
  Function Export(const char* name) {
    // Looks an export up by name. A missing export records a non-fatal failure naming it and
    // yields null.
    auto function = reinterpret_cast<Function>(dlsym(m_library, name));
    EXPECT_NE(function, nullptr) << name;
    return function;
  }

  // Creates the line key when needed and writes one string setting. The provider reads these
  // values at each call, so the loops below can change ConnectionMode between calls without
  // initialising again.
  void SetLine(const char* name, const char* value) {
    platform::RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath(kLineKey), platform::kErrorSuccess);
    store.SetString(kLineKey, name, value);
  }

  // Device id the runtime assigned to the single line in providerInit. Every line call passes it,
  // and AddressCaps must report it back as dwLineDeviceID.
  static constexpr DWORD kBase = 10;
  void* m_library = nullptr;
};

TEST_F(ProviderExportsTest, NegotiatesTheOneVersionWhateverTheRange) {
  const auto negotiate = Export<decltype(&TSPI_lineNegotiateTSPIVersion)>("TSPI_lineNegotiateTSPIVersion");
  // One requested range lies wholly below 0x20002 and one spans it. Both negotiations succeed and
  // give 0x00020002, the provider's only version.
  for (const auto& [low, high] : {std::pair<DWORD, DWORD>{0x10000, 0x10004}, {0x20000, 0x30000}}) {
    DWORD version = 0;
    EXPECT_EQ(negotiate(kBase, low, high, &version), 0);
    EXPECT_EQ(version, 0x00020002u);
  }
}

TEST_F(ProviderExportsTest, DevCapsNameTheLineAndAssignAPermanentIdentifierOnce) {
  // The line's configured name becomes the tail of the reported line name, after "Zentavrix
  // Quorvanta - ".
  SetLine("LineName", "Desk phone");
  const auto getDevCaps = Export<decltype(&TSPI_lineGetDevCaps)>("TSPI_lineGetDevCaps");
  std::vector<unsigned char> buffer(1024);
  auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
  caps->dwTotalSize = static_cast<DWORD>(buffer.size());
  telephony::PresetVarStructure(caps);
  ASSERT_EQ(getDevCaps(kBase, 0x20002, 0, caps), 0);
  EXPECT_EQ(Text(caps, caps->dwProviderInfoSize, caps->dwProviderInfoOffset), "Zentavrix Quorvanta Service Provider");
  EXPECT_EQ(Text(caps, caps->dwLineNameSize, caps->dwLineNameOffset), "Zentavrix Quorvanta - Desk phone");
  // The first variable item starts right after the fixed part of the structure.
  EXPECT_EQ(caps->dwProviderInfoOffset, sizeof(LINEDEVCAPS));
  // The provider's permanent identifier above, the line counter below.
  const DWORD expected = (ReadDword(kProviderKey, "PermProviderID") << 16) + 0;
  EXPECT_EQ(caps->dwPermanentLineID, expected);
  // The drawn identifier is also stored under the line key. The second query below must read it
  // from there.
  EXPECT_EQ(ReadDword(kLineKey, "PermanentLineID"), caps->dwPermanentLineID);
  EXPECT_EQ(caps->dwStringFormat, STRINGFORMAT_UNICODE);
  EXPECT_EQ(caps->dwLineFeatures, LINEFEATURE_MAKECALL);
  EXPECT_EQ(caps->dwMediaModes, LINEMEDIAMODE_INTERACTIVEVOICE);
  EXPECT_EQ(caps->dwMaxNumActiveCalls, 1u);

  // Asked again, the stored identifier is reported and no new one drawn.
  telephony::PresetVarStructure(caps);
  ASSERT_EQ(getDevCaps(kBase, 0x20002, 0, caps), 0);
  EXPECT_EQ(caps->dwPermanentLineID, expected);
  // NextPermLineID is 1 after two queries, so the counter was advanced only by the first one.
  EXPECT_EQ(ReadDword(kProviderKey, "NextPermLineID"), 1u);

  // Too small for the texts: the fixed values, and the size it needs.
  std::vector<unsigned char> small(sizeof(LINEDEVCAPS) + 8);
  // Eight bytes past the fixed part are too little for either text. The call still succeeds and
  // fills the fixed fields; dwUsedSize stays at the fixed size and dwNeededSize equals that of the
  // full-size query.
  auto* tight = reinterpret_cast<LINEDEVCAPS*>(small.data());
  tight->dwTotalSize = static_cast<DWORD>(small.size());
  telephony::PresetVarStructure(tight);
  ASSERT_EQ(getDevCaps(kBase, 0x20002, 0, tight), 0);
  EXPECT_EQ(tight->dwUsedSize, sizeof(LINEDEVCAPS));
  EXPECT_EQ(tight->dwNeededSize, caps->dwNeededSize);
  EXPECT_EQ(tight->dwLineFeatures, LINEFEATURE_MAKECALL);
}

TEST_F(ProviderExportsTest, AddressCapsPresentTheDefaultAddressAndRefuseAddressOne) {
  const auto getAddressCaps = Export<decltype(&TSPI_lineGetAddressCaps)>("TSPI_lineGetAddressCaps");
  std::vector<unsigned char> buffer(1024);
  auto* caps = reinterpret_cast<LINEADDRESSCAPS*>(buffer.data());
  caps->dwTotalSize = static_cast<DWORD>(buffer.size());
  // Expected call features per connection mode, compared as given: WiFi and Bluetooth share one
  // set, and Cloud and Application share another.
  const std::pair<const char*, DWORD> modes[] = {{"WiFi", 0xC4}, {"Cloud", 0x40}, {"Application", 0x40},
                                                 {"Bluetooth", 0xC4}};
  // The loop leaves Bluetooth set, and the fixed fields checked after it are read from that last
  // query.
  for (const auto& [mode, features] : modes) {
    SCOPED_TRACE(mode);
    SetLine("ConnectionMode", mode);
    telephony::PresetVarStructure(caps);
    ASSERT_EQ(getAddressCaps(kBase, 0, 0x20002, 0, caps), 0);
    EXPECT_EQ(caps->dwCallFeatures, features);
  }
  // With no OutCallerID configured, the address text is "Android Phone:0".
  EXPECT_EQ(Text(caps, caps->dwAddressSize, caps->dwAddressOffset), "Android Phone:0");
  EXPECT_EQ(caps->dwLineDeviceID, kBase);
  EXPECT_EQ(caps->dwCallStates, 0xC117u);
  EXPECT_EQ(caps->dwCallerIDFlags, 0x28u);
  EXPECT_EQ(caps->dwDisconnectModes, 0x800u);
  EXPECT_EQ(caps->dwAddressFeatures, LINEADDRFEATURE_MAKECALL);

  SetLine("OutCallerID", "+15550100");
  telephony::PresetVarStructure(caps);
  // Address id 1 is refused with LINEERR_INVALADDRESSID, yet the structure is still filled, its
  // address now taken from OutCallerID.
  EXPECT_EQ(getAddressCaps(kBase, 1, 0x20002, 0, caps), LINEERR_INVALADDRESSID);
  EXPECT_EQ(Text(caps, caps->dwAddressSize, caps->dwAddressOffset), "+15550100") << "filled all the same";
}

// The record the test expects an HICON from TSPI_lineGetIcon to point at. It is read through
// reinterpret_cast, so the order and types of these fields must match what the provider hands out.
struct IconImage {
  int resourceId;
  int width;
  int height;
  const char* const* xpm;
  int xpmLines;
};

TEST_F(ProviderExportsTest, EachModeHasAnIconImageOfItsOwn) {
  const auto getIcon = Export<decltype(&TSPI_lineGetIcon)>("TSPI_lineGetIcon");
  // BluetoothHFP is expected to give the same resource as Bluetooth.
  const std::pair<const char*, int> modes[] = {
      {"Cloud", 127}, {"WiFi", 126}, {"Bluetooth", 125}, {"BluetoothHFP", 125}, {"Application", 152}};
  std::vector<const IconImage*> seen;
  for (const auto& [mode, resource] : modes) {
    SCOPED_TRACE(mode);
    SetLine("ConnectionMode", mode);
    HICON handle = nullptr;
    ASSERT_EQ(getIcon(kBase, u"tapi/line", &handle), 0);
    const auto* icon = reinterpret_cast<const IconImage*>(handle);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->resourceId, resource);
    // An XPM image: header, colours, then one row of `width` pixels per line.
    ASSERT_EQ(icon->xpmLines, 1 + 3 + icon->height);
    EXPECT_EQ(std::string(icon->xpm[0]), std::to_string(icon->width) + " " + std::to_string(icon->height) + " 3 1");
    for (int row = 0; row < icon->height; ++row) {
      EXPECT_EQ(std::string(icon->xpm[4 + row]).size(), static_cast<std::size_t>(icon->width)) << row;
    }
    seen.push_back(icon);
  }
  // Pointer identity: Cloud and WiFi get different records, Bluetooth and BluetoothHFP share one,
  // and WiFi and Application differ.
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_EQ(seen[2], seen[3]);
  EXPECT_NE(seen[1], seen[4]);
}

// An Application line with a program that starts: its call shows as
// dialling for a second, without call features in this mode.
TEST_F(ProviderExportsTest, StatusReportsTheActiveCallAndTheFeaturesOfTheMode) {
  SetLine("ConnectionMode", "Application");
  SetLine("AppPath", "/bin/true");
  // A captureless lambda converts to the LINEEVENT function pointer; every event the provider
  // raises is dropped.
  const LINEEVENT ignoreEvents = [](HTAPILINE, HTAPICALL, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR) {};
  HDRVLINE hdLine = nullptr;
  // The runtime's line and call handles are opaque to the provider, so any distinct values serve.
  ASSERT_EQ(Export<decltype(&TSPI_lineOpen)>("TSPI_lineOpen")(kBase, reinterpret_cast<HTAPILINE>(0x10), &hdLine,
                                                              0x20002, ignoreEvents),
            0);
  const auto addressStatus = Export<decltype(&TSPI_lineGetAddressStatus)>("TSPI_lineGetAddressStatus");
  const auto devStatus = Export<decltype(&TSPI_lineGetLineDevStatus)>("TSPI_lineGetLineDevStatus");
  const auto callStatus = Export<decltype(&TSPI_lineGetCallStatus)>("TSPI_lineGetCallStatus");
  // Checks address and device status for `calls` active calls. Both structures need exactly their
  // fixed sizes (64 and 88 bytes), and MAKECALL stays offered whether or not a call is active.
  const auto expectActiveCalls = [&](DWORD calls) {
    LINEADDRESSSTATUS address{};
    address.dwTotalSize = sizeof(address);
    ASSERT_EQ(addressStatus(hdLine, 0, &address), 0);
    EXPECT_EQ(address.dwNeededSize, 64u);
    EXPECT_EQ(address.dwUsedSize, 64u);
    EXPECT_EQ(address.dwNumActiveCalls, calls);
    EXPECT_EQ(address.dwAddressFeatures, LINEADDRFEATURE_MAKECALL);
    LINEDEVSTATUS device{};
    device.dwTotalSize = sizeof(device);
    ASSERT_EQ(devStatus(hdLine, &device), 0);
    EXPECT_EQ(device.dwNeededSize, 88u);
    EXPECT_EQ(device.dwNumActiveCalls, calls);
    EXPECT_EQ(device.dwLineFeatures, LINEFEATURE_MAKECALL);
    EXPECT_EQ(device.dwDevStatusFlags, LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE);
  };
  expectActiveCalls(0);

  HDRVCALL hdCall = nullptr;
  // lineMakeCall is asynchronous: returning the request id it was given (5) means the request is
  // accepted and completes later.
  EXPECT_EQ(Export<decltype(&TSPI_lineMakeCall)>("TSPI_lineMakeCall")(5, hdLine, reinterpret_cast<HTAPICALL>(0x20),
                                                                      &hdCall, u"5550100", 0, nullptr),
            5);
  ASSERT_NE(hdCall, nullptr);
  expectActiveCalls(1);
  LINECALLSTATUS status{};
  status.dwTotalSize = sizeof(status);
  // The features are preset to all ones, so a 0 afterwards proves the provider wrote the field.
  status.dwCallFeatures = 0xFFFF;
  ASSERT_EQ(callStatus(hdCall, &status), 0);
  EXPECT_EQ(status.dwNeededSize, 56u);
  EXPECT_EQ(status.dwCallState, LINECALLSTATE_DIALING);
  EXPECT_EQ(status.dwCallFeatures, 0u);

  // The second of dialling ends on the line's own thread.
  EXPECT_TRUE(testsupport::Eventually([&] {
    // Polls until the call stops counting as active, which happens when the line's own thread ends
    // the second of dialling.
    LINEADDRESSSTATUS address{};
    address.dwTotalSize = sizeof(address);
    return addressStatus(hdLine, 0, &address) == 0 && address.dwNumActiveCalls == 0;
  }));
  expectActiveCalls(0);
  EXPECT_EQ(Export<decltype(&TSPI_lineClose)>("TSPI_lineClose")(hdLine), 0);
}

// Why a dial failed travels in the device-specific part of the line's
// status, within the caller's buffer like every other item, and goes once a
// dial succeeds.
TEST_F(ProviderExportsTest, LineStatusTellsWhyTheLastDialFailedUntilOneSucceeds) {
  SetLine("ConnectionMode", "Application");
  // The program path does not exist, so the dial fails and the provider keeps the reason for the
  // line status.
  SetLine("AppPath", "/nonexistent/dialer");
  const LINEEVENT ignoreEvents = [](HTAPILINE, HTAPICALL, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR) {};
  HDRVLINE hdLine = nullptr;
  ASSERT_EQ(Export<decltype(&TSPI_lineOpen)>("TSPI_lineOpen")(kBase, reinterpret_cast<HTAPILINE>(0x10),
                                                              &hdLine, 0x20002, ignoreEvents),
            0);
  const auto makeCall = Export<decltype(&TSPI_lineMakeCall)>("TSPI_lineMakeCall");
  const auto devStatus = Export<decltype(&TSPI_lineGetLineDevStatus)>("TSPI_lineGetLineDevStatus");
  const std::string reason = "the program could not be started: /nonexistent/dialer";
  // The reason has 53 characters, so needed is the fixed size plus 54 bytes, the terminating NUL
  // included.
  const DWORD needed = sizeof(LINEDEVSTATUS) + static_cast<DWORD>(reason.size()) + 1;

  HDRVCALL hdCall = nullptr;
  // The request's result is not checked; the failure shows only through the line status below.
  makeCall(5, hdLine, reinterpret_cast<HTAPICALL>(0x20), &hdCall, u"5550100", 0, nullptr);
  // The 0xEE marker fills 16 bytes beyond `needed`, so any write past dwUsedSize is caught.
  std::vector<unsigned char> buffer(needed + 16, 0xEE);
  auto* status = reinterpret_cast<LINEDEVSTATUS*>(buffer.data());
  // Three buffer sizes: exactly the fixed part, one byte short of the reason, and exactly enough.
  // The reason is written only when it fits whole; dwNeededSize is reported the same in all three
  // cases.
  const struct {
    DWORD total;
    DWORD used;
    DWORD devSpecificSize;
  } cases[] = {
      {sizeof(LINEDEVSTATUS), sizeof(LINEDEVSTATUS), 0},  // no room: only the size it needs
      {needed - 1, sizeof(LINEDEVSTATUS), 0},             // one byte short
      {needed, needed, static_cast<DWORD>(reason.size()) + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    // Refilled for each case, so a byte left from the previous case cannot hide a write.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    status->dwTotalSize = c.total;
    telephony::PresetVarStructure(status);
    ASSERT_EQ(devStatus(hdLine, status), 0);
    EXPECT_EQ(status->dwNeededSize, needed);
    EXPECT_EQ(status->dwUsedSize, c.used);
    EXPECT_EQ(status->dwDevSpecificSize, c.devSpecificSize);
    EXPECT_EQ(status->dwDevStatusFlags, LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE)
        << "a line without a link always reaches its phone";
    EXPECT_EQ(buffer[c.used], 0xEE) << "written beyond what it reports as used";
    if (c.devSpecificSize != 0) {
      // The reason is stored as single-byte, NUL-terminated text at dwDevSpecificOffset.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data() + status->dwDevSpecificOffset)),
                reason);
    }
  }

  SetLine("AppPath", "/bin/true");
  // A dial that starts its program clears the reason: the device-specific part is gone and the
  // needed size falls back to the fixed part.
  makeCall(6, hdLine, reinterpret_cast<HTAPICALL>(0x21), &hdCall, u"5550100", 0, nullptr);
  status->dwTotalSize = static_cast<DWORD>(buffer.size());
  telephony::PresetVarStructure(status);
  ASSERT_EQ(devStatus(hdLine, status), 0);
  EXPECT_EQ(status->dwDevSpecificSize, 0u);
  EXPECT_EQ(status->dwNeededSize, sizeof(LINEDEVSTATUS));
  EXPECT_EQ(Export<decltype(&TSPI_lineClose)>("TSPI_lineClose")(hdLine), 0);
}

// The trace of a library entered by the launcher goes to files that this
// test reads: the launcher's process leaves nothing else behind.
TEST_F(ProviderExportsTest, ProviderConfigRunsTheLauncherAndWaitsForItsEnd) {
  // The launched entry finds no display and ends at once.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
  platform::RegistryStore store;
  // Tracing is turned on for the provider and for its GUI part, which write Quorvanta.log and
  // Quorvanta_GUI.log.
  for (const char* trace : {"Software\\Zentavrix\\log\\Quorvanta", "Software\\Zentavrix\\log\\Quorvanta_GUI"}) {
    ASSERT_EQ(store.CreateKeyPath(trace), platform::kErrorSuccess);
    ASSERT_EQ(store.SetDword(trace, "TraceToFile", 1), platform::kErrorSuccess);
  }
  const std::string temp = platform::PrivateFolder();
  const auto providerConfig = Export<decltype(&TUISPI_providerConfig)>("TUISPI_providerConfig");
  // TUISPI_providerConfig(callback, owner window, permanent provider id). It returns 0 only after
  // the launched process has ended, since both trace files are read right away.
  EXPECT_EQ(providerConfig(nullptr, nullptr, 3), 0);

  // Its own process entered ProviderConfig with nothing after the entry
  // name, so neither the language nor the add mode was chosen, and it had
  // ended by the time the export returned.
  const std::string entered = FileText(temp + "Quorvanta.log");
  EXPECT_TRUE(HasTraceLine(entered, "Params: ")) << entered;
  EXPECT_EQ(entered.find("Language: "), std::string::npos) << entered;
  const std::string shown = FileText(temp + "Quorvanta_GUI.log");
  EXPECT_NE(shown.find("RunConfiguration(): no display to show a window on"), std::string::npos) << shown;
  EXPECT_TRUE(HasTraceLine(shown, "RunConfiguration(): ended")) << shown;
  // 0xFFFFFFFF is ReadDword's mark for a value that was never written.
  EXPECT_EQ(ReadDword(kProviderKey, "Language"), 0xFFFFFFFFu) << "no language argument, no value";

  // Without a launcher to start the export still answers 0, and says why.
  const std::filesystem::path nowhere = m_root.path() / "no-programs";
  // An empty module folder, and a PATH that holds no programs, leave the provider no launcher to
  // start.
  std::filesystem::create_directories(nowhere / "lib" / "zentavrix");
  setenv("ZENTAVRIX_MODULE_PATH", (nowhere / "lib" / "zentavrix").c_str(), 1);
  setenv("PATH", nowhere.c_str(), 1);
  DWORD version = 0;
  Export<decltype(&TSPI_lineNegotiateTSPIVersion)>("TSPI_lineNegotiateTSPIVersion")(kBase, 0, 0, &version);
  EXPECT_EQ(providerConfig(nullptr, nullptr, 3), 0);
  const std::string failed = FileText(temp + "Quorvanta.log");
  // The failed start is reported only in the trace, while the export still returns 0.
  EXPECT_NE(failed.find("RunConfigAsRunDllDialog(): CreateProcess failed: "), std::string::npos) << failed;
}

// The runtime's side of "run as user": what it copies out of
// LINE_CREATEDIALOGINSTANCE, and the event it hands the dialog export.
struct DialogHandOff {
  // Copies taken inside the LINEEVENT callback: the parameter block, the UI library name and the
  // request id. `requests` counts how many dialog instances were asked for.
  std::vector<char> block;
  std::u16string library;
  DWORD requestID = 0;
  int requests = 0;
};
// Global because a LINEEVENT is a plain function pointer, and the captureless lambda can reach no
// other state. The test resets it before use.
DialogHandOff g_handOff;

// The event the generic dialog export receives. Its `signal` hook is set to SignalReleasedEvent,
// and `argsFile` is where the started program records its arguments.
struct ReleasedEvent : TapiEventRecord {
  std::atomic<int> signals{0};
  std::filesystem::path argsFile;
  bool programRanBeforeSignal = false;
};

void SignalReleasedEvent(TapiEventRecord* record) {
  auto* event = static_cast<ReleasedEvent*>(record);
  // Only the first signal (post-increment gives 0) samples the file. So programRanBeforeSignal is
  // true only when the program had already written its arguments before the runtime was released.
  if (event->signals++ == 0) event->programRanBeforeSignal = std::filesystem::exists(event->argsFile);
}

// The arguments zx_print_args recorded, once it has written them.
std::vector<std::string> RecordedArguments(const std::filesystem::path& file) {
  // Polls every 20 ms for up to 10 s. An empty vector means nothing complete arrived in time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::string> arguments;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string bytes = FileText(file);
    arguments.clear();
    std::size_t start = 0;
    // Each argument ends with a NUL: bytes "-call\0+49\0" give {"-call", "+49"}, and a trailing
    // piece without its NUL is left out.
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
      arguments.push_back(bytes.substr(start, end - start));
    }
    if (!arguments.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return arguments;
}

TEST_F(ProviderExportsTest, GenericDialogStartsTheProgramOfTheRequestWithoutAShellAfterReleasingTheRuntime) {
  const std::string program = testsupport::BuiltProgram("zx_print_args").string();
  SetLine("ConnectionMode", "Application");
  SetLine("AppPath", program.c_str());
  // The parameters carry shell syntax ($HOME, *, ;, backticks, quotes). The expected arguments
  // keep it literally, the quotes only grouping "$HOME *" into one argument, and '#' is replaced
  // by the dialled number.
  SetLine("AppParams", "-call # \"$HOME *\" ;x`id`");
  {
    platform::RegistryStore store;
    // With AppRunAsUser set, the dial asks the runtime for a dialog instance instead of starting
    // the program in this process.
    ASSERT_EQ(store.SetDword(kLineKey, "AppRunAsUser", 1), platform::kErrorSuccess);
  }
  g_handOff = {};
  // Plays the runtime: on LINE_CREATEDIALOGINSTANCE it copies what the provider offers and answers
  // with dialog instance 0x77, which the generic dialog call later receives.
  const LINEEVENT runtime = [](HTAPILINE, HTAPICALL, DWORD message, DWORD_PTR param1, DWORD_PTR, DWORD_PTR) {
    if (message != LINE_CREATEDIALOGINSTANCE) return;
    auto* params = reinterpret_cast<TUISPICREATEDIALOGINSTANCEPARAMS*>(param1);
    const auto* bytes = static_cast<const char*>(params->lpParams);
    g_handOff.block.assign(bytes, bytes + params->dwSize);
    g_handOff.library = params->lpszUIDLLName;
    g_handOff.requestID = params->dwRequestID;
    ++g_handOff.requests;
    params->htDlgInst = reinterpret_cast<HTAPIDIALOGINSTANCE>(0x77);
  };
  HDRVLINE hdLine = nullptr;
  ASSERT_EQ(Export<decltype(&TSPI_lineOpen)>("TSPI_lineOpen")(kBase, reinterpret_cast<HTAPILINE>(0x10), &hdLine,
                                                              0x20002, runtime),
            0);
  HDRVCALL hdCall = nullptr;
  // The number keeps its '+', digits, parentheses, ';' and '*', but its spaces are dropped, as the
  // block checks below show.
  EXPECT_EQ(Export<decltype(&TSPI_lineMakeCall)>("TSPI_lineMakeCall")(9, hdLine, reinterpret_cast<HTAPICALL>(0x20),
                                                                      &hdCall, u"+49 (30) 12;3*", 0, nullptr),
            9);
  ASSERT_EQ(g_handOff.requests, 1);
  EXPECT_EQ(g_handOff.requestID, 9u);
  EXPECT_EQ(platform::ToSingleByte(g_handOff.library), platform::ModulePath("quorvanta.tsp").string());
  // Path, parameters and number, each in its own area of the fixed block.
  ASSERT_EQ(g_handOff.block.size(), 2303u);
  EXPECT_EQ(std::string(g_handOff.block.data()), program);
  EXPECT_EQ(std::string(g_handOff.block.data() + 1024), "-call # \"$HOME *\" ;x`id`");
  EXPECT_EQ(std::string(g_handOff.block.data() + 2048), "+49(30)12;3*");

  // In the user's application process the runtime hands the copy back.
  ReleasedEvent event;
  event.signal = SignalReleasedEvent;
  event.argsFile = m_root.path() / "args";
  // Set in this process's environment, so the program the provider starts can find where to write.
  setenv("ZX_ARGS_OUT", event.argsFile.c_str(), 1);
  const auto genericDialog = Export<decltype(&TUISPI_providerGenericDialog)>("TUISPI_providerGenericDialog");
  // TUISPI_providerGenericDialog(callback, dialog instance, parameter block, block size, event to
  // signal).
  EXPECT_EQ(genericDialog(nullptr, reinterpret_cast<HTAPIDIALOGINSTANCE>(0x77), g_handOff.block.data(),
                          static_cast<DWORD>(g_handOff.block.size()), &event),
            0);
  EXPECT_EQ(event.signals.load(), 1);
  EXPECT_FALSE(event.programRanBeforeSignal) << "the runtime is released before the program starts";
  // Arguments in order: "-call", the number where '#' stood, then the quoted group and ";x`id`",
  // each passed literally.
  EXPECT_EQ(RecordedArguments(event.argsFile),
            (std::vector<std::string>{"-call", "+49(30)12;3*", "$HOME *", ";x`id`"}));

  // A block cut short starts nothing but still releases the runtime.
  ReleasedEvent shortEvent;
  shortEvent.signal = SignalReleasedEvent;
  shortEvent.argsFile = m_root.path() / "args-short";
  setenv("ZX_ARGS_OUT", shortEvent.argsFile.c_str(), 1);
  // 2048 bytes cut the block off before the number's area.
  EXPECT_EQ(genericDialog(nullptr, nullptr, g_handOff.block.data(), 2048, &shortEvent), 0);
  EXPECT_EQ(shortEvent.signals.load(), 1);
  // Nothing reports that a program was not started, so the test waits long enough for one to have
  // written its file.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(shortEvent.argsFile));

  EXPECT_EQ(Export<decltype(&TSPI_lineClose)>("TSPI_lineClose")(hdLine), 0);
}

TEST_F(ProviderExportsTest, CallsWithoutAProviderObjectDoNothing) {
  // After shutdown there is no provider object. The address-caps query then succeeds without
  // filling any features, and creating a line device fails.
  Export<decltype(&TSPI_providerShutdown)>("TSPI_providerShutdown")(0x20002, 3);
  LINEADDRESSCAPS caps{};
  caps.dwTotalSize = sizeof(caps);
  telephony::PresetVarStructure(&caps);
  EXPECT_EQ(Export<decltype(&TSPI_lineGetAddressCaps)>("TSPI_lineGetAddressCaps")(kBase, 1, 0x20002, 0, &caps), 0);
  EXPECT_EQ(caps.dwAddressFeatures, 0u);
  EXPECT_EQ(Export<decltype(&TSPI_providerCreateLineDevice)>("TSPI_providerCreateLineDevice")(0, 0),
            LINEERR_OPERATIONFAILED);
}

}  // namespace
