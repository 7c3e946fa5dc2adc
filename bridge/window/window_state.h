#pragma once

#include <cstdint>

#include <QColor>
#include <QString>

// The main window's state and rules without any widget: texts, the status
// bar colour, the battery picture, the opacity and when the window shows
// and hides. The window feeds it what happens and shows what it says.
class WindowState {
 public:
  static constexpr int kHiddenBattery = -1;        // BatteryPicture: the not-connected picture
  static constexpr int kUnchangedBattery = -2;     // BatteryPicture: leave the picture as it is
  enum class ConnectionAction { kSearch, kDisconnect, kConnect };
  // What "_" does: fade out and hide (the tray icon brings the window back)
  // or, without a tray, minimise, so the window is never out of reach.
  enum class HideAction { kFadeOut, kMinimise };
  enum class HideTimerResult { kHide, kLater, kStay };

  // Inputs.
  int callState = 0;            // the bridge call state
  bool connected = false;       // the hands-free client is connected
  bool audioOnPc = false;       // the audio mode
  bool audioConnected = false;  // the backend reports audio connected
  bool hiding = false;
  bool applicationActive = false;
  bool mouseOver = false;
  bool popupOpen = false;
  bool hasClientAddress = false;
  uint32_t alphaInactive = 70;  // percent; 255 or more is ignored
  bool showOnCall = true;
  bool hideAfterCall = true;
  uint32_t hideAfterCallSeconds = 5;
  bool trayAvailable = false;   // a tray icon is shown in a working system tray
  QString callerNumber;         // the present call's number (dialled or calling)
  QString callerName;           // the calling party's name, when the phone sent one
  int opacity = 100;        // current, percent
  int targetOpacity = 100;  // percent

  QColor StatusColour() const;
  QString DialButtonText() const;
  bool RejectVisible() const;
  QString ConnectionButtonText() const;
  ConnectionAction ConnectionButtonAction() const;
  // A battery level as the index of its picture (0 to 5), or kHiddenBattery
  // while not connected, or kUnchangedBattery for a level above 5.
  int BatteryPicture(int level) const;

  // Who the call is with: the caller while ringing and during an incoming
  // call, the dialled number while an outgoing call is set up and during
  // it; empty in standby.
  QString CallerText() const;
  // The name line: the caller during a call, else the phone's name while
  // it is connected.
  QString NameLineText(const QString& deviceName) const;

  HideAction HideButtonAction() const { return trayAvailable ? HideAction::kFadeOut : HideAction::kMinimise; }

  // The 100 ms tick: sets the target opacity.
  void UpdateTarget();
  // The 5 ms tick: moves the opacity one step towards the target. True when
  // hiding has just reached 0 (the window is to be hidden; hiding ends).
  bool StepOpacity();
  // The window's alpha, 0 to 255.
  int Alpha() const { return opacity * 255 / 100; }

  // The call state changed: whether to show the window now, and the delay
  // before hiding it (0: none). Only a call that rang or was connected
  // hides the window afterwards, never a dial that did not get through,
  // and only when a tray icon can bring the window back.
  bool ShowsOnCall(int previous, int state) const;
  int HideDelayMs(int previous, int state) const;
  // The hide timer fired: begins hiding (kHide), or asks to be tried again
  // later while the mouse is over the window (kLater), or leaves the window
  // as it is while a call is active or no tray is there (kStay).
  HideTimerResult HideTimerFired();
};
