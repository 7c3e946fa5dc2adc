// telephonyd as a service: the unit file, the notifications a service
// manager receives, who may use it, and a peer that breaks the framing.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/telephony_daemon.h"
#include "support/temp_root.h"
#include "telephony/tapi_application.h"
#include "telephony/telephony_socket.h"
#include "telephony/telephony_status.h"

namespace {

using testsupport::ProgramResult;
using testsupport::RunProgram;

// Fixture for the daemon tests. `m_root` comes from `SystemRootTest`, and each test that needs
// `m_daemon` starts it itself. `Tapictl` runs the built client with `ZENTAVRIX_TELEPHONY` set to
// the given mode, which is "server" unless a test passes another.
class TelephonydServiceTest : public testsupport::SystemRootTest {
 protected:
  static ProgramResult Tapictl(const std::vector<std::string>& args, const std::string& mode = "server") {
    testsupport::ProgramOptions options;
    // An empty mode sets the variable to the empty string rather than removing it; removing it
    // takes `std::nullopt`, as `asNobody` below does. The status test needs the empty value to get
    // the client's choice between embedded and server.
    options.environment["ZENTAVRIX_TELEPHONY"] = mode;
    return RunProgram(testsupport::BuiltProgram("tapictl"), args, options);
  }
  testsupport::TelephonyDaemon m_daemon;
};

TEST_F(TelephonydServiceTest, TheUnitPassesTheServiceManagersVerification) {
  const std::filesystem::path analyze = "/usr/bin/systemd-analyze";
  // The test is skipped, not failed, on hosts without the service manager's tools.
  if (!std::filesystem::exists(analyze)) GTEST_SKIP() << "no systemd-analyze here";
  // The unit as installed, with its program where this build has it.
  std::ifstream in(ZENTAVRIX_TELEPHONYD_UNIT);
  std::stringstream text;
  text << in.rdbuf();
  std::string unit = text.str();
  const std::string execStart = "ExecStart=";
  // Say "ExecStart=" sits at offset 100 and its line ends at offset 130. The span replaced then
  // starts at 110 and is 130 - 100 - 10 = 20 characters long, so only the program path after the
  // key changes.
  const std::size_t at = unit.find(execStart);
  ASSERT_NE(at, std::string::npos);
  // The notification test below depends on the unit being of the notify type, so a unit that lost
  // it fails here.
  ASSERT_NE(unit.find("Type=notify"), std::string::npos);
  unit.replace(at + execStart.size(), unit.find('\n', at) - at - execStart.size(),
               testsupport::BuiltProgram("telephonyd").string());
  // `verify` is run on this rewritten copy, so it checks a program that exists in this build.
  const std::filesystem::path copy = m_root.path() / "telephonyd.service";
  std::ofstream(copy) << unit;
  // Its documentation as installed, for the check that it exists.
  const std::filesystem::path manuals = m_root.path() / "man";
  std::filesystem::create_directories(manuals / "man1");
  std::filesystem::copy_file(ZENTAVRIX_TELEPHONYD_MAN, manuals / "man1" / "telephonyd.1");
  testsupport::ProgramOptions options;
  // `MANPATH` points the page lookup at the temporary tree, where the copied page sits under man1.
  options.environment["MANPATH"] = manuals.string();
  const ProgramResult verified = RunProgram(analyze, {"verify", copy.string()}, options);
  // `PrintToString` shows the whole result, including the tool's complaints, when the exit code is
  // not 0.
  EXPECT_EQ(verified.exitCode, 0) << testing::PrintToString(verified);
}

TEST_F(TelephonydServiceTest, TellsTheServiceManagerReadyAndThenStoppingOnSigterm) {
  const std::string path = (m_root.path() / "notify").string();
  // This datagram socket plays the service manager: the daemon finds it through `NOTIFY_SOCKET`
  // and sends each notification as one datagram.
  const int manager = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(manager, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // At most size - 1 bytes are copied, so the zero-initialised address always keeps a terminating
  // NUL.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(manager, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // With a 10 s receive timeout, a notification that never comes makes `recv` fail instead of
  // blocking the test for ever.
  timeval wait{10, 0};
  setsockopt(manager, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  // Reads one datagram of at most 255 bytes. A timeout or error gives "<nothing>", so the failed
  // expectation shows readable text instead of an empty string.
  auto next = [manager] {
    char buffer[256] = {};
    const ssize_t n = recv(manager, buffer, sizeof(buffer) - 1, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("<nothing>");
  };
  testsupport::ProgramOptions options;
  options.environment["NOTIFY_SOCKET"] = path;
  // The daemon inherits `NOTIFY_SOCKET` from these options.
  ASSERT_TRUE(m_daemon.Start({}, options));
  EXPECT_EQ(next(), "READY=1");
  // `STOPPING=1` is read only after `Stop` returns: the datagram waits in the socket's queue, so
  // the order is READY first, then stop, then read.
  const ProgramResult stopped = m_daemon.Stop();
  EXPECT_EQ(next(), "STOPPING=1");
  EXPECT_EQ(stopped.exitCode, 0) << testing::PrintToString(stopped);
  close(manager);
}

TEST_F(TelephonydServiceTest, APeerWhoseUserIsNotAllowedIsRefusedWithTheReason) {
  // Becoming another user needs both root and setpriv; without them the test is skipped.
  if (!std::filesystem::exists("/usr/bin/setpriv") || getuid() != 0) GTEST_SKIP() << "needs root and setpriv";
  ASSERT_TRUE(m_daemon.Start());
  // Connecting to a socket by path needs search permission on every directory above it. Adding
  // others-exec to the root and its run directory lets nobody reach the socket, so only the
  // socket's own mode and the daemon decide.
  std::filesystem::permissions(m_root.path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
  std::filesystem::permissions(m_root.path() / "run", std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
  // Runs the built client as user nobody, group nogroup, with no supplementary groups. The mode
  // variable is removed, so the client's own default applies.
  auto asNobody = [](const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                    testsupport::BuiltProgram("tapictl").string()};
    all.insert(all.end(), args.begin(), args.end());
    testsupport::ProgramOptions options;
    options.environment["ZENTAVRIX_TELEPHONY"] = std::nullopt;
    return RunProgram("/usr/bin/setpriv", all, options);
  };
  const std::filesystem::path socket = telephony::TelephonySocketPath();
  struct Case {
    const char* what;
    std::filesystem::perms mode;
    const char* error;
  };
  // The socket's own mode keeps others out; with a mode that lets them
  // connect, the daemon's credential check refuses them.
  for (const Case& c : {Case{"socket mode 0660", std::filesystem::perms(0660), "Permission denied"},
                        Case{"socket open to all", std::filesystem::perms(0666),
                             "telephonyd refused this program: user nobody (uid 65534"}}) {
    // The mode of the running daemon's socket is changed in place, and the second case leaves it
    // at 0666 for the rest of the test.
    std::filesystem::permissions(socket, c.mode);
    const ProgramResult refused = asNobody({"status"});
    // Both ways of being refused end with exit code 1; only the error text tells them apart.
    EXPECT_EQ(refused.exitCode, 1) << c.what;
    // Only the start of the message, up to the uid, has to appear.
    EXPECT_NE(refused.err.find(c.error), std::string::npos) << c.what << ": " << refused.err;
  }
  // Root in server mode is still served after the refusals, which shows the daemon is still up.
  EXPECT_EQ(Tapictl({"status"}).exitCode, 0) << "root is served";
  const ProgramResult stopped = m_daemon.Stop();
  // The daemon's own report of the refusal is in its standard output, collected by `Stop`.
  EXPECT_NE(stopped.out.find("refused an application: user nobody"), std::string::npos) << stopped.out;
}

TEST_F(TelephonydServiceTest, MembersOfTheConfiguredGroupAreServed) {
  if (!std::filesystem::exists("/usr/bin/setpriv") || getuid() != 0) GTEST_SKIP() << "needs root and setpriv";
  // The daemon is told to serve the group nogroup.
  ASSERT_TRUE(m_daemon.Start({"--group", "nogroup"}));
  std::filesystem::permissions(m_root.path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
  std::filesystem::permissions(m_root.path() / "run", std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
  testsupport::ProgramOptions options;
  // Server mode is explicit, so a connection the daemon refuses makes the client fail rather than
  // run the providers in-process.
  options.environment["ZENTAVRIX_TELEPHONY"] = "server";
  const ProgramResult served =
      RunProgram("/usr/bin/setpriv",
                 {"--reuid=nobody", "--regid=nogroup", "--clear-groups", testsupport::BuiltProgram("tapictl").string(),
                  "status"},
                 options);
  EXPECT_EQ(served.exitCode, 0) << testing::PrintToString(served);
  // "mode server" shows the request went through the daemon and was not handled in-process.
  EXPECT_NE(served.out.find("mode server"), std::string::npos) << served.out;
}

TEST_F(TelephonydServiceTest, StatusTellsTheModeAndServerModeWithoutADaemonIsAnError) {
  // In forced server mode with no daemon, the client does not fall back: it exits 1 and says why.
  const ProgramResult noDaemon = Tapictl({"status"});
  EXPECT_EQ(noDaemon.exitCode, 1);
  EXPECT_NE(noDaemon.err.find("telephonyd does not answer"), std::string::npos) << noDaemon.err;
  // An empty mode with no daemon falls back to embedded mode and explains how to get the shared
  // host.
  EXPECT_EQ(Tapictl({"status"}, "").out,
            "mode embedded\nnote telephonyd does not answer, so the providers run inside tapictl; start the shared "
            "host with \"systemctl start telephonyd\" (or run \"telephonyd\" by hand)\napplications 1\n")
      << "no daemon: in-process, and how to have one";
  ASSERT_TRUE(m_daemon.Start());
  // The same empty mode picks server once a daemon answers, and the note is gone.
  EXPECT_EQ(Tapictl({"status"}, "").out, "mode server\napplications 1\n") << "a daemon answers: it serves";
  // Forced embedded mode keeps the providers in-process even with a daemon running, and prints no
  // note.
  EXPECT_EQ(Tapictl({"status"}, "embedded").out, "mode embedded\napplications 1\n");
}

// A peer that breaks the framing loses its connection; the daemon and the
// other applications go on.
TEST_F(TelephonydServiceTest, AMalformedFrameDropsThatPeerOnly) {
  ASSERT_TRUE(m_daemon.Start());
  ::setenv("ZENTAVRIX_TELEPHONY", "server", 1);
  HLINEAPP app = 0;
  DWORD devices = 0;
  DWORD version = TAPI_CURRENT_VERSION;
  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof(params);
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  // The well-formed application, registered before any bad peer connects; its survival is checked
  // at the end.
  ASSERT_EQ(lineInitializeExA(&app, nullptr, nullptr, "good", &devices, &version, &params), 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"length past the bound", {0xFF, 0xFF, 0xFF, 0x7F, 1}},
      {"empty body", {0, 0, 0, 0}},
      {"unknown operation", {9, 0, 0, 0, 1, 1, 0, 0, 0, 0x63, 0, 0, 0}},
      {"blob past its body", {13, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0, 0, 0}},
      {"cut in the middle", {40, 0, 0, 0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh connection, because the daemon closes the previous one.
    const int fd = telephony::ConnectTelephonySocket();
    ASSERT_GE(fd, 0) << c.what;
    // `MSG_NOSIGNAL` turns a write to a connection the daemon has already closed into an error
    // return instead of a `SIGPIPE` that would end the test process.
    ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
    // Only the cut case closes the write half, so the daemon meets end of input partway through a
    // frame. The other cases are refused from their bytes alone.
    if (std::string(c.what) == "cut in the middle") shutdown(fd, SHUT_WR);
    timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    char byte = 0;
    // `recv` returning 0 means an orderly close. A timeout after 5 s returns -1 and fails the
    // check.
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << c.what << ": the daemon closes the connection";
    close(fd);
  }
  telephony::TelephonyStatus status;
  EXPECT_EQ(telephony::GetTelephonyStatus(&status), 0);
  // A count of 1 shows that none of the malformed peers stayed registered and that the good one
  // was not dropped with them.
  EXPECT_EQ(status.applications, 1u) << "the good application is still served";
  EXPECT_EQ(lineShutdown(app), 0);
  ::unsetenv("ZENTAVRIX_TELEPHONY");
}

}  // namespace
