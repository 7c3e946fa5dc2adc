/*
 * Runs pindrake as a child process against a temporary system root and compares its exit code,
 * standard output and standard error. It then reads the provider list through the telephony
 * runtime in this process to see what pindrake left behind. The fixture copies the stub provider
 * under both known names and points ZENTAVRIX_MODULE_PATH at them, so the child and this process
 * load the same library. Install and remove failures are forced through STUB_PROVIDER_* variables
 * in the child's environment. AddDirectly puts entries into the list without going through
 * pindrake.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system_root.h"
#include "support/run_program.h"
#include "support/temp_root.h"
#include "telephony/provider_list.h"
#include "telephony/tapi_application.h"

namespace {

namespace fs = std::filesystem;

using Environment = std::map<std::string, std::optional<std::string>>;

// How a run of pindrake ended: exit code and what it wrote.
using Outcome = testsupport::ProgramResult;

// pindrake writes this text to standard error when no provider switch is on the line, and to the
// start of standard output for --help alone.
constexpr const char* kUsage =
    "Usage:\n"
    "  pindrake [/quorvanta | /kestavon] /install [/silent]\n"
    "  pindrake [/quorvanta | /kestavon] /uninstall [/silent]\n";

// Every test gets a provider folder in its system root holding the stub
// provider as "quorvanta.tsp" and "kestavon.tsp"; pindrake and the runtime
// in this process find providers there.
class PindrakeTest : public testsupport::SystemRootTest {
 protected:
  // setenv overwrites any earlier value, and the children started by Start inherit it with their
  // extra variables added on top.
  void SetUp() override {
    m_providers = m_root.path() / "providers";
    fs::create_directories(m_providers);
    AddProviderFile("quorvanta.tsp");
    AddProviderFile("kestavon.tsp");
    ::setenv("ZENTAVRIX_MODULE_PATH", m_providers.c_str(), 1);
  }

  // copy_file with default options throws if the target already exists, so each name can be added
  // only once per test.
  void AddProviderFile(const std::string& name) { fs::copy_file(STUB_PROVIDER, m_providers / name); }

  // Starts pindrake with `args` and `environment` added to ours.
  static std::unique_ptr<testsupport::StartedProgram> Start(const std::vector<std::string>& args,
                                                            const Environment& environment = {}) {
    testsupport::ProgramOptions options;
    options.environment = environment;
    auto started = std::make_unique<testsupport::StartedProgram>();
    started->Start(testsupport::BuiltProgram("pindrake"), args, options);
    return started;
  }

  static Outcome Run(const std::vector<std::string>& args, const Environment& environment = {}) {
    // Start followed at once by Finish; the race test uses Start alone so it can keep one run
    // going while another runs.
    return Start(args, environment)->Finish();
  }

  // The provider list as the runtime keeps it.
  static std::vector<std::string> Listed() {
    std::vector<telephony::ProviderEntry> entries;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void; on failure the names read so far are still returned.
    EXPECT_TRUE(telephony::ReadProviderList(&entries));
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.fileName);
    return names;
  }

  static DWORD AddDirectly(const std::string& fileName) {
    DWORD id = 0;
    // id stays 0 if lineAddProvider does not write it.
    EXPECT_EQ(lineAddProvider(fileName.c_str(), nullptr, &id), 0) << fileName;
    return id;
  }

  fs::path m_providers;
};

using Names = std::vector<std::string>;

// Without a lowercase provider switch, pindrake exits 255 (its -1 cut to the low 8 bits of the
// exit status) and prints usage. With a provider switch but no lowercase action switch, it exits 0
// silently.
TEST_F(PindrakeTest, ShowsUsageOrDoesNothingWhenTheLineAsksForNoAction) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* err;
  };
  const Case cases[] = {
      {{}, 255, kUsage},       {{"/install"}, 255, kUsage},       {{"/Quorvanta", "/install"}, 255, kUsage},
      {{"/quorvanta"}, 0, ""}, {{"/kestavon", "/silent"}, 0, ""}, {{"/kestavon", "/Install"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(Run(c.args), (Outcome{c.exitCode, "", c.err}));
  }
  EXPECT_EQ(Listed(), Names{});
}

TEST_F(PindrakeTest, AnswersHelpAndVersionOnlyWhenAloneOnTheLine) {
  const Outcome help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // rfind with position 0 only matches at the very start, so this checks that the output begins
  // with the usage text and allows more text after it.
  EXPECT_EQ(help.out.rfind(kUsage, 0), 0u) << help.out;
  EXPECT_EQ(Run({"--version"}).exitCode, 0);

  // Beside a switch they are just text on the line, as any other word.
  EXPECT_EQ(Run({"--help", "/quorvanta", "/install", "/silent"}), (Outcome{1, "", ""}));
  EXPECT_EQ(Listed(), Names{"quorvanta.tsp"});
  EXPECT_EQ(Run({"/kestavon", "--version"}), (Outcome{0, "", ""}));
}

TEST_F(PindrakeTest, InstallsEachProviderAndLeavesAnInstalledOneAlone) {
  EXPECT_EQ(Run({"/quorvanta", "/install"}),
            (Outcome{1, "Tapi Service Provider successfully installed.\n", ""}));
  EXPECT_EQ(Listed(), Names{"quorvanta.tsp"});

  EXPECT_EQ(Run({"/kestavon", "/install", "/silent"}), (Outcome{1, "", ""}));
  EXPECT_EQ(Listed(), (Names{"quorvanta.tsp", "kestavon.tsp"}));

  // pindrake finds the name in the list before adding, so an already installed provider gives exit
  // 1 here and not the 0 of a refused add (see the race test at the end).
  EXPECT_EQ(Run({"/quorvanta", "/install"}), (Outcome{1, "Tapi Service Provider already installed.\n", ""}));
  EXPECT_EQ(Run({"/kestavon", "/install", "/silent"}), (Outcome{1, "", ""}));
  EXPECT_EQ(Listed(), (Names{"quorvanta.tsp", "kestavon.tsp"}));
}

TEST_F(PindrakeTest, BothProviderSwitchesActOnQuorvanta) {
  EXPECT_EQ(Run({"/kestavon", "/quorvanta", "/install", "/silent"}), (Outcome{1, "", ""}));
  EXPECT_EQ(Listed(), Names{"quorvanta.tsp"});
}

// /uninstall wins over /install whatever their order on the line.
TEST_F(PindrakeTest, BothActionSwitchesRemove) {
  AddDirectly("kestavon.tsp");
  EXPECT_EQ(Run({"/install", "/kestavon", "/uninstall"}),
            (Outcome{1, "Service Provider uninstalled successfully.\n", ""}));
  EXPECT_EQ(Listed(), Names{});
}

TEST_F(PindrakeTest, UninstallingAMissingProviderWarnsUnlessSilentAndSucceeds) {
  AddDirectly("kestavon.tsp");
  // A missing provider on uninstall is a warning on standard error, yet the exit code stays 1.
  EXPECT_EQ(Run({"/quorvanta", "/uninstall"}), (Outcome{1, "", "Service Provider not installed.\n"}));

  EXPECT_EQ(Run({"/quorvanta", "/uninstall", "/silent"}), (Outcome{1, "", ""}));
  EXPECT_EQ(Listed(), Names{"kestavon.tsp"});
}

// The list lookup ignores case, and uninstall removes the entry under its listed spelling.
TEST_F(PindrakeTest, AProviderListedInOtherCaseCountsAsInstalled) {
  AddDirectly("QuorVanta.TSP");
  EXPECT_EQ(Run({"/quorvanta", "/install"}), (Outcome{1, "Tapi Service Provider already installed.\n", ""}));
  EXPECT_EQ(Listed(), Names{"QuorVanta.TSP"});

  EXPECT_EQ(Run({"/quorvanta", "/uninstall", "/silent"}), (Outcome{1, "", ""}));
  EXPECT_EQ(Listed(), Names{});
}

// The list outgrows the first buffer many times over before the wanted
// provider comes.
TEST_F(PindrakeTest, FindsItsProviderBehindManyOthers) {
  Names others;
  for (int i = 0; i < 40; ++i) {
    others.push_back("other-provider-" + std::to_string(i) + ".tsp");
    // Each name needs its own file first, because an add whose provider file is absent fails (see
    // AMissingProviderFileCannotBeRegistered).
    AddProviderFile(others.back());
    AddDirectly(others.back());
  }
  const DWORD id = AddDirectly("kestavon.tsp");
  // kestavon's id must come after the 40 ids already handed out, which shows the list really grew
  // before it.
  EXPECT_GT(id, 40u);
  EXPECT_EQ(Run({"/kestavon", "/uninstall"}),
            (Outcome{1, "Service Provider uninstalled successfully.\n", ""}));
  // Only kestavon's entry goes, and the others keep their order.
  EXPECT_EQ(Listed(), others);
}

TEST_F(PindrakeTest, AFailedRemoveIsReportedEvenWhenSilentAndStillExitsOne) {
  AddDirectly("quorvanta.tsp");
  const Environment failing{
      {"STUB_PROVIDER_REMOVE_RESULT", std::to_string(static_cast<DWORD>(LINEERR_OPERATIONFAILED))}};
  EXPECT_EQ(Run({"/quorvanta", "/uninstall", "/silent"}, failing),
            (Outcome{1, "", "Error uninstalling Service Provider.\n"}));
  // After the failed remove, the entry is still listed.
  EXPECT_EQ(Listed(), Names{"quorvanta.tsp"});
}

// The runtime hands back what the provider's install export returns, so
// each row of the result table is reached through a real add.
TEST_F(PindrakeTest, AFailedAddShowsTheResultsWarningEvenWhenSilent) {
  struct Row {
    LONG result;
    const char* err;
    int exitCode;
  };
  // Failed adds exit 255 (the -1 of AddProviderOutcome in the 8-bit exit status), except
  // LINEERR_NOMULTIPLEINSTANCE, which exits 0. LINEERR_RESOURCEUNAVAIL has no text of its own and
  // gets the generic one.
  const Row rows[] = {
      {LINEERR_INIFILECORRUPT, "Unable to remove Tapi Service Provider: ini file corrupt\n", 255},
      {LINEERR_INVALPARAM, "Unable to register Tapi Service Provider: invalid param\n", 255},
      {LINEERR_INVALPOINTER, "Unable to register Tapi Service Provider: invalid pointer\n", 255},
      {LINEERR_NOMEM, "Unable to register Tapi Service Provider: no mem\n", 255},
      {LINEERR_OPERATIONFAILED, "Unable to register Tapi Service Provider: operation failed\n", 255},
      {LINEERR_OPERATIONUNAVAIL, "Unable to register Tapi Service Provider: operation unavailable\n", 255},
      {LINEERR_NOMULTIPLEINSTANCE, "Tapi Service Provider already installed.\n", 0},
      {LINEERR_RESOURCEUNAVAIL, "Unable to register Tapi Service Provider\n", 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.err);
    const Environment failing{
        {"STUB_PROVIDER_INSTALL_RESULT", std::to_string(static_cast<DWORD>(row.result))}};
    EXPECT_EQ(Run({"/quorvanta", "/install", "/silent"}, failing), (Outcome{row.exitCode, "", row.err}));
  }
  // No row leaves an entry behind, so the list is still empty after all of them.
  EXPECT_EQ(Listed(), Names{});
}

TEST_F(PindrakeTest, AMissingProviderFileCannotBeRegistered) {
  fs::remove(m_providers / "kestavon.tsp");
  EXPECT_EQ(Run({"/kestavon", "/install"}), (Outcome{255, "", "Unable to register Tapi Service Provider\n"}));
  EXPECT_EQ(Listed(), Names{});
}

// An unreadable provider store hides the installed providers and lets no
// provider be added.
TEST_F(PindrakeTest, ACorruptProviderStoreFailsTheAddAndHidesInstalledProviders) {
  AddDirectly("quorvanta.tsp");
  const fs::path database = platform::RegistryDatabasePath();
  // The side files beside the database are removed so that only the overwritten file is read, not
  // state kept next to it.
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(database.string() + suffix);
  std::ofstream(database, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');

  EXPECT_EQ(Run({"/quorvanta", "/install"}),
            (Outcome{255, "", "Unable to register Tapi Service Provider: operation failed\n"}));

  // The entry added before the corruption can no longer be seen, so uninstall reports it as not
  // installed.
  EXPECT_EQ(Run({"/quorvanta", "/uninstall"}), (Outcome{1, "", "Service Provider not installed.\n"}));
}

// Another setup adds the same provider while this one runs the provider's
// install: the runtime then refuses the second entry.
TEST_F(PindrakeTest, AProviderAddedMeanwhileByAnotherInstallerEndsWithExitZero) {
  const fs::path reached = m_root.path() / "install-reached";
  const fs::path gate = m_root.path() / "install-gate";
  const auto first = Start({"/quorvanta", "/install"},
                           {{"STUB_PROVIDER_REACHED", reached.string()}, {"STUB_PROVIDER_GATE", gate.string()}});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The first run creates `reached` once its install call has entered the stub's install export;
  // the test polls for it for up to 20 s.
  while (!fs::exists(reached) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(reached));

  // The second run adds its entry while the first is still held inside the stub, which waits for
  // `gate`.
  const Outcome second = Run({"/quorvanta", "/install"});
  // The gate is opened only after the second run has finished. The first run's add then meets the
  // existing entry, so it warns "already installed" and exits 0.
  std::ofstream(gate) << "go\n";
  EXPECT_EQ(second, (Outcome{1, "Tapi Service Provider successfully installed.\n", ""}));
  EXPECT_EQ(first->Finish(), (Outcome{0, "", "Tapi Service Provider already installed.\n"}));
  // The two runs together leave exactly one entry.
  EXPECT_EQ(Listed(), Names{"quorvanta.tsp"});
}

}  // namespace
