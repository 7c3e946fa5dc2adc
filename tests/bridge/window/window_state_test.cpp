/*
 * Table-driven checks of WindowState, the window's decision logic without widgets: status colour,
 * opacity target and stepping, when a call shows and later hides the window, the hide timer and
 * hide button, the name line, button texts and the battery picture. Each case builds a fresh
 * WindowState, sets only the fields the rule reads and compares one result. The last two tests use
 * BridgeSettings on a temporary system root for the first-start defaults and for the clamping and
 * storage of the hide-after-call time.
 */
#include <gtest/gtest.h>

#include "bridge/core/bridge_call_state.h"
#include "bridge/core/bridge_settings.h"
#include "bridge/window/window_state.h"
#include "support/temp_root.h"

namespace {

// In these rows, not connected gives (172, 172, 172) whatever the call or audio state, connected
// standby and connected ringing each have their own colour, and both call states shown beyond that
// give (43, 152, 14) whatever the audio flags.
TEST(WindowState, StatusBarColour) {
  struct Case {
    bool connected;
    int call;
    bool audioOnPc;
    bool audioConnected;
    QColor colour;
  };
  const Case cases[] = {
      {false, kCallStandby, false, false, QColor(172, 172, 172)},
      {false, kCallIncomingConnected, true, true, QColor(172, 172, 172)},
      {true, kCallStandby, true, true, QColor(120, 234, 105)},
      {true, kCallIncomingRinging, true, true, QColor(78, 113, 202)},
      {true, kCallOutgoingConnected, true, false, QColor(43, 152, 14)},
      {true, kCallOutgoingDialling, false, true, QColor(43, 152, 14)},
  };
  for (const Case& c : cases) {
    WindowState state;
    state.connected = c.connected;
    state.callState = c.call;
    state.audioOnPc = c.audioOnPc;
    state.audioConnected = c.audioConnected;
    EXPECT_EQ(state.StatusColour(), c.colour) << c.connected << c.call << c.audioOnPc << c.audioConnected;
  }
}

// The inactive alpha becomes the target unless something raises it: mouse over, an active
// application or a ringing call give 100, hiding gives 0 even over a ringing call under the mouse,
// and an open pop-up or an alpha of 255 leaves the previous target of 55 as it was, while 254 is
// taken as given.
TEST(WindowState, OpacityTarget) {
  struct Case {
    bool hiding, mouseOver, appActive, popupOpen;
    int call;
    uint32_t alpha;
    int target;  // from 55
  };
  const Case cases[] = {
      {false, false, false, false, kCallStandby, 70, 70},
      {false, true, false, false, kCallStandby, 70, 100},
      {false, false, true, false, kCallStandby, 70, 100},
      {false, false, false, false, kCallIncomingRinging, 70, 100},
      {true, true, false, false, kCallIncomingRinging, 70, 0},
      {false, false, false, true, kCallStandby, 70, 55},   // the pop-up holds it
      {false, false, false, false, kCallStandby, 255, 55},  // ignored setting
      {false, false, false, false, kCallStandby, 254, 254},
  };
  for (const Case& c : cases) {
    WindowState state;
    state.targetOpacity = 55;
    state.hiding = c.hiding;
    state.mouseOver = c.mouseOver;
    state.applicationActive = c.appActive;
    state.popupOpen = c.popupOpen;
    state.callState = c.call;
    state.alphaInactive = c.alpha;
    state.UpdateTarget();
    EXPECT_EQ(state.targetOpacity, c.target) << c.hiding << c.mouseOver << c.appActive << c.popupOpen << c.alpha;
  }
}

// From 65 a step of 10 stops at the target 70 and returns false; toward 60 one step of 4 gives 66,
// whose alpha is 66 * 255 / 100 = 168.
TEST(WindowState, OpacityStepsUpByTenDownByFourOrEightWhileHidingAndHidesAtZero) {
  WindowState state;
  state.opacity = 65;
  state.targetOpacity = 70;
  EXPECT_FALSE(state.StepOpacity());
  EXPECT_EQ(state.opacity, 70) << "never past the target";
  state.targetOpacity = 60;
  state.StepOpacity();
  EXPECT_EQ(state.opacity, 66);
  EXPECT_EQ(state.Alpha(), 66 * 255 / 100);
  state.hiding = true;
  state.UpdateTarget();
  // Hiding sets the target to 0, and each step takes 8: 66, 58, 50, 42, 34, 26, 18, 10, 2, 0 is
  // nine steps, but the ninth returns true and ends the loop uncounted, so 8 are counted.
  int steps = 0;
  while (!state.StepOpacity()) ++steps;
  EXPECT_EQ(steps, 8) << "66 down by 8: nine steps to 0";
  EXPECT_FALSE(state.hiding) << "hiding ends once hidden";
}

// Entering ringing or dialling, or ringing turning into a call, shows the window when showOnCall
// is set; a return to standby from ringing or a connected call waits 5000 ms, but the delay is 0
// when the dial never got through, no tray exists, hideAfterCall is off or no call was active.
TEST(WindowState, ShowOnCallAndHideAfterCall) {
  struct Case {
    bool showOnCall, hideAfterCall, tray;
    int previous, state;
    bool shows;
    int hideMs;
  };
  const Case cases[] = {
      {true, true, true, kCallStandby, kCallIncomingRinging, true, 0},
      {true, true, true, kCallStandby, kCallOutgoingDialling, true, 0},
      {true, true, true, kCallIncomingRinging, kCallIncomingConnected, true, 0},
      {false, true, true, kCallStandby, kCallIncomingRinging, false, 0},
      {true, true, true, kCallIncomingConnected, kCallStandby, false, 5000},
      {true, true, true, kCallIncomingRinging, kCallStandby, false, 5000},  // missed or rejected
      {true, true, true, kCallOutgoingConnected, kCallStandby, false, 5000},
      {true, true, true, kCallOutgoingDialling, kCallStandby, false, 0},  // the dial never got through
      {true, true, false, kCallIncomingConnected, kCallStandby, false, 0},  // nothing would bring it back
      {true, false, true, kCallIncomingConnected, kCallStandby, false, 0},
      {true, true, true, kCallStandby, kCallStandby, false, 0},  // no call was active
  };
  for (const Case& c : cases) {
    WindowState state;
    state.showOnCall = c.showOnCall;
    state.hideAfterCall = c.hideAfterCall;
    state.trayAvailable = c.tray;
    EXPECT_EQ(state.ShowsOnCall(c.previous, c.state), c.shows) << c.previous << "->" << c.state;
    EXPECT_EQ(state.HideDelayMs(c.previous, c.state), c.hideMs) << c.previous << "->" << c.state << " tray " << c.tray;
  }
}

// HideTimerFired sets `hiding` only for kHide, as the check after each case shows; a mouse over
// the window asks for another try with kLater, while a fresh call or a missing tray keep the
// window with kStay.
TEST(WindowState, TheHideTimerNeverHidesDuringACallUnderTheMouseOrWithoutATray) {
  struct Case {
    int call;
    bool mouseOver, tray;
    WindowState::HideTimerResult result;
  };
  const Case cases[] = {
      {kCallIncomingRinging, false, true, WindowState::HideTimerResult::kStay},  // a new call came meanwhile
      {kCallStandby, true, true, WindowState::HideTimerResult::kLater},
      {kCallStandby, false, false, WindowState::HideTimerResult::kStay},
      {kCallStandby, false, true, WindowState::HideTimerResult::kHide},
  };
  for (const Case& c : cases) {
    WindowState state;
    state.callState = c.call;
    state.mouseOver = c.mouseOver;
    state.trayAvailable = c.tray;
    EXPECT_EQ(state.HideTimerFired(), c.result) << c.call << c.mouseOver << c.tray;
    EXPECT_EQ(state.hiding, c.result == WindowState::HideTimerResult::kHide);
  }
}

TEST(WindowState, HideButtonFadesOutOnlyWithATrayToComeBackBy) {
  WindowState state;
  state.trayAvailable = false;
  EXPECT_EQ(state.HideButtonAction(), WindowState::HideAction::kMinimise);
  state.trayAvailable = true;
  EXPECT_EQ(state.HideButtonAction(), WindowState::HideAction::kFadeOut);
}

// Ringing reads "Anruf von" with name and number, the number alone or "unbekannt"; a call reads
// "Gespräch mit"; dialling reads "Wähle"; standby shows the device name passed in.
TEST(WindowState, TheNameLineShowsWhoTheCallIsWith) {
  struct Case {
    int call;
    const char* number;
    const char* name;
    const char* line;
  };
  const Case cases[] = {
      {kCallStandby, "", "", "Testfon"},
      {kCallIncomingRinging, "", "", "Anruf von unbekannt"},  // before the caller's identification
      {kCallIncomingRinging, "+49301234", "", "Anruf von +49301234"},
      {kCallIncomingRinging, "+49301234", "Anna", "Anruf von Anna (+49301234)"},
      {kCallIncomingConnected, "+49301234", "Anna", "Gespräch mit Anna (+49301234)"},
      {kCallOutgoingDialling, "0301234", "", "Wähle 0301234"},
      {kCallOutgoingConnected, "0301234", "", "Gespräch mit 0301234"},
  };
  for (const Case& c : cases) {
    WindowState state;
    state.connected = true;
    state.callState = c.call;
    state.callerNumber = QString::fromUtf8(c.number);
    state.callerName = QString::fromUtf8(c.name);
    EXPECT_EQ(state.NameLineText(QStringLiteral("Testfon")), QString::fromUtf8(c.line));
  }
  WindowState idle;
  // A default WindowState is not connected, and then the line is an empty QString, not the device
  // name.
  EXPECT_EQ(idle.NameLineText(QStringLiteral("Testfon")), QString()) << "no phone connected";
}

// The same state is reused, so the dial texts are checked while still not connected.
TEST(WindowState, ButtonsAndBattery) {
  WindowState state;
  const std::pair<int, const char*> dial[] = {{kCallStandby, "Wählen"},
                                              {kCallIncomingRinging, "Annehmen"},
                                              {kCallIncomingConnected, "Trennen"},
                                              {kCallOutgoingDialling, "Trennen"},
                                              {kCallOutgoingConnected, "Trennen"}};
  for (const auto& [call, text] : dial) {
    state.callState = call;
    EXPECT_EQ(state.DialButtonText(), QString::fromUtf8(text));
    EXPECT_EQ(state.RejectVisible(), call == kCallIncomingRinging);
  }
  // Not connected hides the battery at any level; connected, levels 0 to 5 come back as they are
  // and 6 gives kUnchangedBattery.
  EXPECT_EQ(state.BatteryPicture(3), WindowState::kHiddenBattery);
  state.connected = true;
  EXPECT_EQ(state.BatteryPicture(0), 0);
  EXPECT_EQ(state.BatteryPicture(5), 5);
  EXPECT_EQ(state.BatteryPicture(6), WindowState::kUnchangedBattery);
  EXPECT_EQ(state.ConnectionButtonText(), "Verbindung trennen");
}

class BridgeSettingsTest : public testsupport::SystemRootTest {};

// Load on an empty system root gives the defaults; with no client address stored the connection
// button searches, and with one it connects.
TEST_F(BridgeSettingsTest, FirstStartTakesTheDefaultsAndTheConnectionButtonSearches) {
  BridgeSettings settings;
  settings.Load();
  EXPECT_TRUE(settings.AutoConnectBluetooth);
  EXPECT_EQ(settings.AlphaValueInactive, 70u);
  EXPECT_EQ(settings.AutoConnectInterval, 60000u);
  EXPECT_EQ(settings.HideAfterCallTime, 5u);
  WindowState state;
  state.hasClientAddress = !settings.ClientAddress.empty();
  EXPECT_EQ(state.ConnectionButtonAction(), WindowState::ConnectionAction::kSearch);
  state.hasClientAddress = true;
  EXPECT_EQ(state.ConnectionButtonAction(), WindowState::ConnectionAction::kConnect);
}

// Each typed value is clamped into 0..300 before it is stored: 500 gives 300, -3 gives 0, 42
// stays; a fresh BridgeSettings reads it back, so the value comes from storage.
TEST_F(BridgeSettingsTest, HideAfterCallTimeIsKeptWithinItsLimitsAndStored) {
  BridgeSettings settings;
  ASSERT_TRUE(settings.Save()) << "the key is created on the first save";
  for (const auto& [typed, stored] : {std::pair{500LL, 300u}, {-3LL, 0u}, {42LL, 42u}}) {
    settings.SetHideAfterCallTime(typed);
    ASSERT_TRUE(settings.Save());
    BridgeSettings read;
    read.Load();
    EXPECT_EQ(read.HideAfterCallTime, stored) << typed;
  }
}

}  // namespace
