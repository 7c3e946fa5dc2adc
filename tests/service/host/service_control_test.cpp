/*
 * Runs the service host (built as zx_host_probe) against a systemd manager served by
 * StartSystemdMock on a private system bus, checking the unit file it writes under the test root
 * and the manager calls recorded in a log. SetUp teaches the manager the methods the host needs
 * through AddMethod, each host action runs as its own process, and Calls reads the log back
 * without the fixture's own set-up calls. Further tests run the host with no manager at all and
 * check UnitCommandWord, ServiceUnitText and CreateUnitFile directly, the written unit also
 * through systemd-analyze.
 */
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "service/host/unit_file.h"
#include "support/private_system_bus.h"
#include "support/run_program.h"
#include "support/temp_root.h"

namespace {

using testsupport::BuiltProgram;
using testsupport::ProgramResult;
using testsupport::RunProgram;

constexpr const char* kManagerPath = "/org/freedesktop/systemd1";

// The host program against a stand-in of the service manager on a bus of
// the test's own. The stand-in learns here the calls its template lacks.
class ServiceControlTest : public testsupport::SystemRootTest {
 protected:
  // m_bus.Start sets DBUS_SYSTEM_BUS_ADDRESS (read back in NoServiceManagerTest), so
  // sd_bus_open_system afterwards reaches the private bus; the manager must be running before
  // methods are added to it.
  void SetUp() override {
    ASSERT_TRUE(m_bus.Start(m_root.path()));
    ASSERT_TRUE(m_bus.StartSystemdMock(m_callLog));
    ASSERT_GE(sd_bus_open_system(&m_client), 0);
    AddMethod("Reload", "", "", "");
    AddMethod("EnableUnitFiles", "asbb", "ba(sss)", "ret = (False, [])");
    AddMethod("DisableUnitFiles", "asb", "a(sss)", "ret = []");
    // LoadUnit raises NoSuchUnit for any unit not added with AddUnit, which is how the host sees
    // an uninstalled service.
    AddMethod("LoadUnit", "s", "o",
              "if args[0] not in self.units: raise dbus.exceptions.DBusException('Unit ' + args[0] + ' not "
              "found.', name='org.freedesktop.systemd1.NoSuchUnit')\nret = self.units[args[0]]");
  }
  void TearDown() override { sd_bus_flush_close_unref(m_client); }

  // Arguments after the interface are method name, input signature, output signature and the
  // Python body run on each call; a failed call is reported with the bus error's message and the
  // error is freed every time.
  void AddMethod(const char* name, const char* in, const char* out, const char* code) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    EXPECT_GE(sd_bus_call_method(m_client, "org.freedesktop.systemd1", kManagerPath, "org.freedesktop.DBus.Mock",
                                 "AddMethod", &error, nullptr, "sssss", "", name, in, out, code),
              0)
        << name << ": " << (error.message ? error.message : "");
    sd_bus_error_free(&error);
  }

  // After this, LoadUnit finds the unit, so start and stop can reach StartUnit and StopUnit.
  void AddUnit(const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    EXPECT_GE(sd_bus_call_method(m_client, "org.freedesktop.systemd1", kManagerPath, "org.freedesktop.DBus.Mock",
                                 "AddMockUnit", &error, nullptr, "s", name),
              0);
    sd_bus_error_free(&error);
  }

  // The manager's calls so far, as "Method args", without the time.
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    std::ifstream log(m_callLog);
    for (std::string line; std::getline(log, line);) {
      // Each log line is a time, a space, then the call; a line without a space gives npos + 1 ==
      // 0 and is kept whole.
      const std::size_t space = line.find(' ');
      const std::string call = line.substr(space + 1);
      // The test's own set-up calls are not the host's.
      if (call.rfind("AddMethod", 0) != 0 && call.rfind("AddMockUnit", 0) != 0) calls.push_back(call);
    }
    return calls;
  }

  static ProgramResult Host(const std::vector<std::string>& args) {
    return RunProgram(BuiltProgram("zx_host_probe"), args);
  }

  std::filesystem::path m_callLog = m_root.path() / "manager.log";
  testsupport::PrivateSystemBus m_bus;
  sd_bus* m_client = nullptr;
};

// Reads the whole file; a missing file gives an empty string.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST_F(ServiceControlTest, InstallWritesTheUnitReloadsAndEnablesItAndASecondInstallIsRefused) {
  const ProgramResult installed = Host({"/install"});
  EXPECT_EQ(installed.exitCode, 0) << testing::PrintToString(installed);
  EXPECT_NE(installed.out.find("CreateService successful"), std::string::npos);
  const std::filesystem::path unit = m_root.path() / "etc/systemd/system/kestavon.service";
  // ExecStart holds the canonical path of the program that ran the install.
  const std::string program = std::filesystem::canonical(BuiltProgram("zx_host_probe")).string();
  EXPECT_EQ(FileText(unit),
            "[Unit]\nDescription=Zentavrix Kestavon, Brackwen\nRequires=telephonyd.service\n"
            "After=telephonyd.service\n\n[Service]\nType=notify\nExecStart=" +
                program + "\nExecReload=/bin/kill -HUP $MAINPID\nTimeoutStartSec=180\n\n[Install]\nWantedBy=multi-user.target\n");
  // Exactly two calls, in this order: a reload, then enabling the unit with both flags False.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Reload", R"(EnableUnitFiles ["kestavon.service"] False False)"}));

  // Both spellings must be refused with exit 1, the message and code 1073, while the unit file
  // stays.
  for (const char* spelling : {"/i", "--install"}) {
    const ProgramResult again = Host({spelling});
    EXPECT_EQ(again.exitCode, 1) << spelling;
    EXPECT_NE(again.out.find("The specified service already exists."), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("Exit code: 1073"), std::string::npos) << again.out;
  }
  EXPECT_EQ(Calls().size(), 2u) << "a refused install asks nothing of the manager";
}

TEST_F(ServiceControlTest, UninstallDisablesAndRemovesTheUnitAndFailsWhenThereIsNone) {
  ASSERT_EQ(Host({"--install"}).exitCode, 0);
  const ProgramResult removed = Host({"/uninstall"});
  EXPECT_EQ(removed.exitCode, 0) << testing::PrintToString(removed);
  EXPECT_NE(removed.out.find("DeleteService successful"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(m_root.path() / "etc/systemd/system/kestavon.service"));
  const std::vector<std::string> calls = Calls();
  // Calls 0 and 1 come from the install; the unit is disabled before the manager reloads.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2], R"(DisableUnitFiles ["kestavon.service"] False)");
  EXPECT_EQ(calls[3], "Reload");

  // A second removal cannot find the service and reports code 1060.
  const ProgramResult again = Host({"/u"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.out.find("OpenService failed: 1060"), std::string::npos) << again.out;
}

TEST_F(ServiceControlTest, StartIsAskedWithoutWaitingAndStopOnlyOfARunningService) {
  // Not installed: both fail to find it and say so.
  for (const char* action : {"/start", "/stop"}) {
    const ProgramResult missing = Host({action});
    EXPECT_EQ(missing.exitCode, 1) << action;
    EXPECT_NE(missing.out.find("OpenService failed: 1060"), std::string::npos) << missing.out;
    EXPECT_NE(missing.err.find("the service is not installed (brackwen --install)"), std::string::npos)
        << missing.err;
  }

  AddUnit("kestavon.service");
  // The unit is known but not running, so this stop succeeds without asking StopUnit; only the
  // later /t after /s does.
  EXPECT_EQ(Host({"--stop"}).exitCode, 0);
  EXPECT_EQ(Host({"/s"}).exitCode, 0);
  EXPECT_EQ(Host({"/t"}).exitCode, 0);
  std::vector<std::string> asked;
  for (const std::string& call : Calls()) {
    if (call.rfind("StartUnit", 0) == 0 || call.rfind("StopUnit", 0) == 0) asked.push_back(call);
  }
  // Both requests use mode "replace", and nothing else starting with StartUnit or StopUnit was
  // asked.
  EXPECT_EQ(asked, (std::vector<std::string>{R"(StartUnit "kestavon.service" "replace")",
                                             R"(StopUnit "kestavon.service" "replace")"}));
}

// Without systemd (no system bus at all, or a bus where nobody answers as
// the manager) every action fails saying so and how to run the service.
class NoServiceManagerTest : public testsupport::SystemRootTest {};

TEST_F(NoServiceManagerTest, EveryActionSaysSystemdIsNotRunningAndHowToRunTheService) {
  // This bus has no manager on it; the loop also tries an address where no bus exists.
  testsupport::PrivateSystemBus bus;  // a bus with nobody on it as the manager
  ASSERT_TRUE(bus.Start(m_root.path()));
  const char* busAddress = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  ASSERT_NE(busAddress, nullptr);
  // Copied because the setenv calls below may invalidate the pointer getenv returned.
  const std::string bare = busAddress;
  const std::string none = "unix:path=" + (m_root.path() / "no-bus").string();
  for (const std::string& address : {none, bare}) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    for (const char* action : {"/install", "/start", "/stop"}) {
      SCOPED_TRACE(address + " " + action);
      const ProgramResult run = RunProgram(BuiltProgram("zx_host_probe"), {action});
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.err.find("systemd is not running here"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("brackwen --foreground"), std::string::npos) << run.err;
    }
    // Nothing to remove is said first where the bus answers.
    const ProgramResult removed = RunProgram(BuiltProgram("zx_host_probe"), {"/uninstall"});
    EXPECT_EQ(removed.exitCode, 1);
    EXPECT_TRUE(removed.err.find("systemd is not running here") != std::string::npos ||
                removed.err.find("the service is not installed") != std::string::npos)
        << removed.err;
  }
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bare.c_str(), 1);  // for the bus's own end
  // No failing action may leave a unit file behind.
  EXPECT_FALSE(std::filesystem::exists(m_root.path() / "etc/systemd/system/kestavon.service"));
}

TEST(ServiceUnitTest, ProgramPathIsOneWordOfTheCommandLineWhateverItHolds) {
  struct Case {
    const char* path;
    const char* word;
  };
  // A plain path stays as it is; a blank or a backslash makes the word quoted, with '"' and '\'
  // escaped inside; '%' is doubled without quoting, as in "/opt/100%%/brackwen".
  for (const Case& c : {Case{"/usr/bin/brackwen", "/usr/bin/brackwen"},
                        Case{"/opt/Zentavrix Suite/bin/brackwen", "\"/opt/Zentavrix Suite/bin/brackwen\""},
                        Case{"/opt/100%/brackwen", "/opt/100%%/brackwen"},
                        Case{"/opt/a\"b/brackwen", "\"/opt/a\\\"b/brackwen\""},
                        Case{"/opt/a\\b", "\"/opt/a\\\\b\""}}) {
    EXPECT_EQ(UnitCommandWord(c.path), c.word) << c.path;
  }
}

TEST(ServiceUnitTest, WrittenUnitPassesTheServiceManagersOwnCheck) {
  const std::filesystem::path analyze = "/usr/bin/systemd-analyze";
  if (!std::filesystem::exists(analyze)) GTEST_SKIP() << "systemd-analyze is not installed";
  testsupport::TempRoot root;
  // A program path with a blank and a "%", and a stand-in for the telephony
  // daemon's unit, which the check looks up.
  const std::filesystem::path folder = root.path() / "units";
  // A blank and a "%" in the path exercise both the quoting and the percent escape.
  const std::filesystem::path program = root.path() / "bin 100%" / "brackwen";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(program.parent_path());
  // ExecStart then names an existing executable file.
  std::filesystem::copy_file("/bin/true", program);
  // The written unit names telephonyd.service in Requires= and After=, which the check looks up.
  std::ofstream(folder / "telephonyd.service") << "[Unit]\nDescription=stand-in\n[Service]\nExecStart=/bin/true\n";
  // CreateUnitFile returns 0 when it writes a new file.
  ASSERT_EQ(CreateUnitFile(folder / "kestavon.service", ServiceUnitText(program)), 0u);
  testsupport::ProgramOptions options;
  // A trailing ":" makes systemd append its usual unit path after the folder.
  options.environment["SYSTEMD_UNIT_PATH"] = folder.string() + ":";
  const ProgramResult verified =
      RunProgram(analyze, {"verify", "--man=no", (folder / "kestavon.service").string()}, options);
  EXPECT_EQ(verified.exitCode, 0) << testing::PrintToString(verified);
  // Writing over an existing unit returns 1073 and leaves the file as it was.
  EXPECT_EQ(CreateUnitFile(folder / "kestavon.service", "other"), 1073u) << "an existing unit stays";
}

}  // namespace
