// A click on a telephone link, from an installed prefix: xdg-open finds the
// installed desktop entry for tel: and runs the handler, which calls on the
// WiFi line at a phone played in the test from the line's wire format.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "notification_server.h"
#include "support/run_program.h"
#include "support/temp_root.h"
#include "wifi_desk_phone.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ProgramOptions;
using testsupport::ProgramResult;
using testsupport::RunProgram;

class ClickToDialTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_desk.Configure(), "");
    ASSERT_EQ(desktoptest::InstallBuildInto(m_prefix), "");
    // What a package's trigger does after installing a desktop entry.
    const ProgramResult indexed =
        RunProgram("/usr/bin/update-desktop-database", {(m_prefix / "share/applications").string()});
    ASSERT_EQ(indexed.exitCode, 0) << testing::PrintToString(indexed);
    ASSERT_TRUE(m_notifications.StartBus());
    ASSERT_TRUE(m_notifications.StartServer());
  }

  // A desktop session that sees only the installed prefix; the handler runs
  // from it and finds nothing through the build tree.
  ProgramOptions Desktop() const {
    ProgramOptions options;
    const fs::path home = m_root.path() / "home";
    fs::create_directories(home);
    options.environment = {
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_DIRS", (m_prefix / "share").string()},
        {"XDG_CONFIG_DIRS", (m_root.path() / "etc-xdg").string()},
        {"PATH", (m_prefix / "bin").string() + ":/usr/bin:/bin"},
        {"XDG_CURRENT_DESKTOP", std::nullopt},
        {"DESKTOP_SESSION", std::nullopt},
        // xdg-open asks the desktop entries only in a graphical session; no
        // server needs to answer, as nothing here draws.
        {"DISPLAY", ":79"},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"BROWSER", std::nullopt},
        {"ZENTAVRIX_MODULE_PATH", std::nullopt},
        {"ZENTAVRIX_BUILD_BIN_DIR", std::nullopt},
        {"ZENTAVRIX_TELEPHONY", "embedded"},
    };
    options.timeout = 60s;
    return options;
  }

  const fs::path m_prefix = m_root.path() / "prefix";
  desktoptest::WifiDeskPhone m_desk;
  testsupport::PhoneWirePeer* m_phone = &m_desk.phone();
  desktoptest::NotificationServer m_notifications{m_root.path()};
};

TEST_F(ClickToDialTest, TheInstalledEntriesAreValidAndTelLinksFindTheDialer) {
  const fs::path dialer = m_prefix / "share/applications/zentavrix-dial.desktop";
  const fs::path notifier = m_prefix / "etc/xdg/autostart/zentavrix-ring.desktop";
  for (const fs::path& entry : {dialer, notifier}) {
    const ProgramResult valid = RunProgram("/usr/bin/desktop-file-validate", {entry.string()});
    EXPECT_EQ(valid, (ProgramResult{0, "", ""})) << entry;
  }
  // The notifier starts with the session only once the user turns it on.
  std::ifstream autostart(notifier);
  const std::string text((std::istreambuf_iterator<char>(autostart)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\nHidden=true\n"), std::string::npos) << text;
  for (const char* scheme : {"x-scheme-handler/tel", "x-scheme-handler/callto"}) {
    const ProgramResult query = RunProgram("/usr/bin/xdg-mime", {"query", "default", scheme}, Desktop());
    EXPECT_EQ(query, (ProgramResult{0, "zentavrix-dial.desktop\n", ""})) << scheme;
  }
}

TEST_F(ClickToDialTest, ACallFromALinkReachesThePhoneTranslatedForTheLocationAndEndsThere) {
  testsupport::StartedProgram click;
  ASSERT_TRUE(click.Start("/usr/bin/xdg-open", {"tel:+1-212-555-0100;ext=12"}, Desktop()));
  // Country 1 dials its own global numbers with the trunk prefix 1.
  ASSERT_TRUE(m_phone->WaitForDials(1, 30s)) << testing::PrintToString(click.Finish());
  EXPECT_EQ(m_phone->dialled(), std::vector<std::string>{"12125550100"});
  EXPECT_NE(m_notifications.WaitForCall(
                {"Notify", "Calling +12125550100 on Zentavrix Quorvanta - Desk phone", "hangup"}, 10s),
            "");
  m_phone->HangUp();
  const ProgramResult done = click.Finish();
  EXPECT_EQ(done.exitCode, 0) << testing::PrintToString(done);
  EXPECT_NE(done.out.find("calling +12125550100 on Zentavrix Quorvanta - Desk phone as 12125550100"),
            std::string::npos)
      << done.out;
  // The call's notification goes with the call.
  EXPECT_NE(m_notifications.WaitForCall({"CloseNotification", "1"}, 10s), "");
}

TEST_F(ClickToDialTest, TheHangUpActionOfTheNotificationEndsTheCall) {
  testsupport::StartedProgram click;
  ASSERT_TRUE(click.Start("/usr/bin/xdg-open", {"callto:+49-30-1234567"}, Desktop()));
  ASSERT_NE(m_notifications.WaitForCall(
                {"Notify", "Calling +49301234567 on Zentavrix Quorvanta - Desk phone"}, 30s),
            "");
  ASSERT_TRUE(m_phone->WaitForCallState("OFFHOOK_OUTGOING", 10s));
  ASSERT_TRUE(m_notifications.InvokeAction(1, "hangup"));
  ASSERT_TRUE(m_phone->WaitForCallState("IDLE", 10s));
  EXPECT_EQ(m_phone->received("DROPCALL"), 1);
  EXPECT_EQ(click.Finish().exitCode, 0);
  EXPECT_EQ(m_phone->dialled(), std::vector<std::string>{"+49301234567"});
}

TEST_F(ClickToDialTest, ALinkWithShellTextDialsNothingAndRunsNothing) {
  const fs::path ran = m_root.path() / "ran";
  for (const std::string& link :
       {"tel:+1212$(touch${IFS}" + ran.string() + ")", "tel:+1212;x=`touch${IFS}" + ran.string() + "`",
        "tel:+1212%3Btouch%20" + ran.string()}) {
    SCOPED_TRACE(link);
    const ProgramResult refused = RunProgram("/usr/bin/xdg-open", {link}, Desktop());
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("nothing dialled"), std::string::npos) << refused.err;
  }
  EXPECT_NE(m_notifications.WaitForCall({"Notify", "Call not placed", "nothing dialled"}, 10s), "");
  EXPECT_FALSE(fs::exists(ran));
  EXPECT_TRUE(m_phone->dialled().empty());
}

TEST_F(ClickToDialTest, SaysWhenTheLineIsOutOfServiceOrNotThere) {
  m_desk.Remove();  // the line's phone is gone
  const ProgramResult offline = RunProgram(m_prefix / "bin/zentavrix-dial", {"tel:+12125550100"}, Desktop());
  EXPECT_EQ(offline.exitCode, 1);
  EXPECT_NE(offline.err.find("Desk phone: the line is out of service"), std::string::npos) << offline.err;

  const ProgramResult qline =
      RunProgram(testsupport::BuiltProgram("tapictl"), {"providers", "remove", "quorvanta.tsp"});
  ASSERT_EQ(qline.exitCode, 0) << testing::PrintToString(qline);
  const ProgramResult none = RunProgram(m_prefix / "bin/zentavrix-dial", {"tel:+12125550100"}, Desktop());
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("no telephone line is set up"), std::string::npos) << none.err;
  EXPECT_NE(m_notifications.WaitForCall({"Notify", "Call not placed", "no telephone line is set up"}, 10s),
            "");
}

}  // namespace
