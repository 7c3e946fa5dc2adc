/*
 * Tests for the lines page state, which turns a server configuration into table rows, button
 * states, status texts and pending-change flags. The fixture registers four lines, one of them not
 * installed, names "Primary" as the default, and feeds the result to the state once. Each test
 * then drives the state with a sequence of events: configurations arriving, sends, restart
 * requests, edits and connection changes. It checks what the page shows after each step, so the
 * order of calls within a test is part of what it checks.
 */
#include "console/state/lines_page_state.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/records/server_configuration.h"
#include "tests/support/temp_root.h"

namespace {

// One line to register: its name, its installed, open and active flags, and its address ID as
// text.
struct LineSpec {
  const char* name;
  bool installed;
  bool open;
  bool active;
  const char* id;
};

// Registers each spec under its name in the given order and sets the four settings, so row order
// in the tests follows this list.
void AddLines(CServerConfiguration& configuration, std::initializer_list<LineSpec> lines) {
  for (const LineSpec& spec : lines) {
    CAddressSettings& line = configuration.registerAddress(spec.name);
    line.AddressCurrentlyInstalled.set(spec.installed);
    line.LineOpen.set(spec.open);
    line.LineActive.set(spec.active);
    line.TAPIAddressIDInfo.set(spec.id);
  }
}

class LinesPageStateTest : public testsupport::SystemRootTest {
 protected:
  LinesPageStateTest() {
    // "Gone" is not installed and so gets no row, which leaves three rows: Primary, Closed and
    // Off. "Closed" is not open and "Off" is not active.
    AddLines(m_configuration, {{"Primary", true, true, true, "3"},
                               {"Closed", true, false, true, "12"},
                               {"Gone", false, true, true, "4"},
                               {"Off", true, true, false, "123"}});
    m_configuration.DefaultAddressName.set("Primary");
    // The second argument is false; the restart tests treat false as a configuration that does not
    // report a restart.
    m_state.OnServerConfiguration(m_configuration, false);
  }

  CServerConfiguration m_configuration;
  // German texts unless a test builds its own state.
  LinesPageState m_state{TextSet::German};
};

TEST_F(LinesPageStateTest, ShowsInstalledLinesWithTheirImageStatusAndId) {
  struct Expected {
    LineImage image;
    const char* name;
    const char* status;
    const char* id;
  };
  // IDs are shown with '#' and at least two digits: "3" becomes "#03", while "12" and "123" keep
  // their digits. The default line gets the Primary image ahead of its open state, a closed line
  // NotOpen and any other line Open, whatever its active flag.
  const Expected expected[] = {{LineImage::Primary, "Primary", "Aktiviert", "#03"},
                               {LineImage::NotOpen, "Closed", "Aktiviert", "#12"},
                               {LineImage::Open, "Off", "Deaktiviert", "#123"}};
  ASSERT_EQ(m_state.Rows().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(m_state.Rows()[i].image, expected[i].image);
    EXPECT_EQ(m_state.Rows()[i].name, expected[i].name);
    EXPECT_EQ(m_state.Rows()[i].status, expected[i].status);
    EXPECT_EQ(m_state.Rows()[i].id, expected[i].id);
  }
  // With the service connected and nothing pending, no status line is shown.
  EXPECT_FALSE(m_state.StatusVisible());
}

TEST_F(LinesPageStateTest, RowsAndStatusSpeakTheWindowsLanguage) {
  struct Case {
    TextSet texts;
    const char* active;
    const char* inactive;
    const char* notConnected;
    const char* unreachable;
    const char* tooLarge;  // a part of the message about a configuration too large to send
  };
  const Case cases[] = {
      {TextSet::German, "Aktiviert", "Deaktiviert", "Nicht verbunden", "nicht erreichbar", "zu groß"},
      {TextSet::English, "Active", "Inactive", "Not connected", "cannot be reached", "too large"},
  };
  // Each case builds a fresh state in its own text set from the same configuration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.active);
    LinesPageState state(c.texts);
    state.OnServerConfiguration(m_configuration, false);
    ASSERT_EQ(state.Rows().size(), 3u);
    EXPECT_EQ(state.Rows()[0].status, c.active);
    // Row 2 is "Off", the inactive line.
    EXPECT_EQ(state.Rows()[2].status, c.inactive);
    // After a connection failure the rows collapse to one whose name is the not-connected text.
    state.OnConnectionFailed();
    EXPECT_EQ(state.Rows()[0].name, c.notConnected);
    EXPECT_NE(state.StatusText().find(c.unreachable), std::string::npos) << state.StatusText();
    // 3 * 1024 * 1024 bytes is shown as "3072 KB", so the size is divided by 1024.
    const std::string tooLarge = ConfigurationTooLargeText(3 * 1024 * 1024, c.texts);
    EXPECT_NE(tooLarge.find(c.tooLarge), std::string::npos) << tooLarge;
    EXPECT_NE(tooLarge.find("3072 KB"), std::string::npos) << tooLarge;
  }
}

TEST_F(LinesPageStateTest, ButtonsFollowTheSelectedLine) {
  struct Case {
    int row;
    TextSet texts;
    const char* activateText;
    bool activateEnabled;
    bool primaryEnabled;
    bool propertiesEnabled;
  };
  // Row indices refer to Rows(): 0 is Primary, 1 is Closed and 2 is Off. The button caption offers
  // the opposite of the line's current active state.
  const Case cases[] = {
      {0, TextSet::German, "Deaktivieren", false, true, true},  // the primary line cannot be deactivated
      {1, TextSet::German, "Deaktivieren", true, false, true},  // not open: cannot become primary
      {2, TextSet::German, "Aktivieren", true, false, true},    // inactive: cannot become primary
      {2, TextSet::English, "Activate", true, false, true},
      {1, TextSet::English, "Deactivate", true, false, true},
      {-1, TextSet::German, "Deaktivieren", false, false, false},  // nothing selected: nothing to act on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    LineButtons buttons = m_state.ButtonsFor(m_configuration, c.row, c.texts);
    EXPECT_EQ(buttons.activateText, c.activateText);
    EXPECT_EQ(buttons.activateEnabled, c.activateEnabled);
    EXPECT_EQ(buttons.primaryEnabled, c.primaryEnabled);
    EXPECT_EQ(buttons.propertiesEnabled, c.propertiesEnabled);
  }
  // Without the service the one row names no line: nothing is enabled.
  m_state.OnConnectionFailed();
  // Row 0 now holds the placeholder row, so no button may act on a configuration line.
  const LineButtons offline = m_state.ButtonsFor(m_configuration, 0, TextSet::German);
  EXPECT_FALSE(offline.activateEnabled || offline.primaryEnabled || offline.propertiesEnabled);
}

// Only OnSent clears the unsent flag. ToggleActive, MakePrimary and OnLineEdited each set it, and
// a configuration arriving from the service leaves it set.
TEST_F(LinesPageStateTest, ChangesStayUnsentUntilTheConfigurationGoesOut) {
  EXPECT_FALSE(m_state.UnsentChanges());
  ASSERT_TRUE(m_state.ToggleActive(m_configuration, 1));
  EXPECT_TRUE(m_state.UnsentChanges());
  m_state.OnServerConfiguration(m_configuration, false);
  EXPECT_TRUE(m_state.UnsentChanges()) << "a configuration arriving is no send";
  m_state.OnSent();
  EXPECT_FALSE(m_state.UnsentChanges());
  ASSERT_TRUE(m_state.MakePrimary(m_configuration, 1));
  EXPECT_TRUE(m_state.UnsentChanges());
  m_state.OnSent();
  // An index of -1 is refused without touching the flag.
  EXPECT_FALSE(m_state.ToggleActive(m_configuration, -1));
  EXPECT_FALSE(m_state.UnsentChanges()) << "nothing selected changes nothing";
  m_state.OnLineEdited();
  EXPECT_TRUE(m_state.UnsentChanges());
}

// The service echoes every configuration it is sent; only the answer after
// the restart the page asked for ends the need for one.
TEST_F(LinesPageStateTest, ActivationNeedsARestartUntilTheServiceReportsIt) {
  // ToggleActive writes the change straight into the configuration and refreshes the row. The need
  // for a restart stays until OnRestartRequested has been called and a configuration arrives with
  // true.
  EXPECT_FALSE(m_state.RestartNeeded());
  ASSERT_TRUE(m_state.ToggleActive(m_configuration, 1));
  EXPECT_FALSE(m_configuration.getAddress("Closed")->LineActive.get());
  EXPECT_EQ(m_state.Rows()[1].status, "Deaktiviert");
  EXPECT_TRUE(m_state.RestartNeeded());

  m_state.OnServerConfiguration(m_configuration, false);  // the echo of "Eigenschaften", OK
  EXPECT_TRUE(m_state.RestartNeeded());
  m_state.OnServerConfiguration(m_configuration, true);  // a report, but no restart was asked for
  EXPECT_TRUE(m_state.RestartNeeded());

  m_state.OnRestartRequested();
  m_state.OnServerConfiguration(m_configuration, false);
  // A configuration passed with false after the request still does not end the need.
  EXPECT_TRUE(m_state.RestartNeeded());
  m_state.OnServerConfiguration(m_configuration, true);
  EXPECT_FALSE(m_state.RestartNeeded());
}

// A toggle made after the restart request is not covered by it, so the report that follows leaves
// a restart needed until a new request has been answered.
TEST_F(LinesPageStateTest, ALineChangedAfterTheRestartRequestNeedsAnotherRestart) {
  ASSERT_TRUE(m_state.ToggleActive(m_configuration, 1));
  m_state.OnRestartRequested();
  ASSERT_TRUE(m_state.ToggleActive(m_configuration, 2));
  m_state.OnServerConfiguration(m_configuration, true);
  EXPECT_TRUE(m_state.RestartNeeded());
  m_state.OnRestartRequested();
  m_state.OnServerConfiguration(m_configuration, true);
  EXPECT_FALSE(m_state.RestartNeeded());
}

TEST_F(LinesPageStateTest, MakingALinePrimaryActivatesItAndMovesTheMark) {
  m_configuration.getAddress("Off")->LineActive.set(false);
  // "Off" was made inactive behind the state's back, and MakePrimary activates it again. The
  // Primary image moves from row 0 to row 2 and no restart is needed.
  ASSERT_TRUE(m_state.MakePrimary(m_configuration, 2));
  EXPECT_EQ(m_configuration.DefaultAddressName.get(), "Off");
  EXPECT_TRUE(m_configuration.getAddress("Off")->LineActive.get());
  EXPECT_EQ(m_state.Rows()[0].image, LineImage::Open);
  EXPECT_EQ(m_state.Rows()[2].image, LineImage::Primary);
  EXPECT_FALSE(m_state.RestartNeeded());
}

TEST_F(LinesPageStateTest, RowsAreUpdatedByNameAndRemovedOnlyByTheConnection) {
  // This configuration lacks Primary and Off, has Closed with new flags, and adds "New".
  CServerConfiguration next;
  AddLines(next, {{"New", true, false, true, "7"}, {"Closed", true, true, false, "12"}});
  m_state.OnServerConfiguration(next, false);
  // Rows are matched by name: Closed is updated in place, New is appended, and the rows for lines
  // missing from the configuration are kept.
  ASSERT_EQ(m_state.Rows().size(), 4u);
  EXPECT_EQ(m_state.Rows()[1].image, LineImage::Open);
  EXPECT_EQ(m_state.Rows()[1].status, "Deaktiviert");
  EXPECT_EQ(m_state.Rows()[3].name, "New");
  // LineOfRow looks the row's name up in the configuration it is given and returns null when that
  // name is absent.
  EXPECT_EQ(m_state.LineOfRow(next, 0), nullptr) << "a row whose line is no longer in the configuration";

  // Only a connection failure removes rows, leaving the single not-connected row and the
  // unreachable status. Toggling that row is refused.
  m_state.OnConnectionFailed();
  ASSERT_EQ(m_state.Rows().size(), 1u);
  EXPECT_EQ(m_state.Rows()[0].image, LineImage::NotConnected);
  EXPECT_EQ(m_state.Rows()[0].name, "Nicht verbunden");
  EXPECT_EQ(m_state.StatusText(), Text(TextId::StatusUnreachable, TextSet::German));
  EXPECT_FALSE(m_state.ToggleActive(m_configuration, 0));

  // Connecting clears the rows until a configuration arrives and shows the connected status.
  m_state.OnConnected(false);
  EXPECT_TRUE(m_state.Rows().empty());
  EXPECT_EQ(m_state.StatusText(), Text(TextId::StatusConnected, TextSet::German));
}

TEST_F(LinesPageStateTest, TheConnectionsProtectionIsNamedInBothTextSets) {
  struct Case {
    const char* event;
    ConnectionProtection protection;
    const char* german;
    const char* english;
  };
  const Case cases[] = {
      {"TLS", ConnectionProtection::Protected, "Verbindung geschützt (TLS)", "Connection protected (TLS)"},
      {"plain", ConnectionProtection::NotProtected, "Verbindung nicht geschützt", "Connection not protected"},
      {"failed", ConnectionProtection::None, "", ""},
  };
  // The cases run in order on the same state. The flag passed to OnConnected selects Protected or
  // NotProtected, and a failure gives None with empty texts in both sets.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    if (c.protection == ConnectionProtection::None) {
      m_state.OnConnectionFailed();
    } else {
      m_state.OnConnected(c.protection == ConnectionProtection::Protected);
    }
    EXPECT_EQ(m_state.Protection(), c.protection);
    EXPECT_EQ(m_state.ProtectionText(TextSet::German), c.german);
    EXPECT_EQ(m_state.ProtectionText(TextSet::English), c.english);
  }
}

}  // namespace
