/*
 * Holds the main window's display rules as plain functions of its fields: colours and texts chosen
 * by connection and call state, a battery picture index, and an opacity animation. Two ticks drive
 * the animation: UpdateTarget picks the target percent and StepOpacity moves the current value
 * towards it. Hiding after a call is a chain: HideDelayMs gives the timer delay when a call ends,
 * HideTimerFired sets hiding, UpdateTarget then aims at 0, and StepOpacity reports the moment 0 is
 * reached and clears hiding.
 */
#include "bridge/window/window_state.h"

#include <algorithm>

#include "bridge/core/bridge_call_state.h"

QColor WindowState::StatusColour() const {
  // Not being connected wins over any call state.
  if (!connected) return QColor(172, 172, 172);
  if (!IsCallActive(callState)) return QColor(120, 234, 105);
  if (audioOnPc && audioConnected) return QColor(78, 113, 202);
  return QColor(43, 152, 14);
}

QString WindowState::DialButtonText() const {
  switch (callState) {
    case kCallIncomingRinging: return QStringLiteral("Annehmen");
    case kCallStandby: return QStringLiteral("Wählen");
    // Every state other than ringing and standby, dialling included, offers hanging up.
    default: return QStringLiteral("Trennen");
  }
}

bool WindowState::RejectVisible() const { return callState == kCallIncomingRinging; }

QString WindowState::ConnectionButtonText() const {
  return connected ? QStringLiteral("Verbindung trennen") : QStringLiteral("Verbindung herstellen");
}

WindowState::ConnectionAction WindowState::ConnectionButtonAction() const {
  // Without a client address the button searches, whether or not connected is set.
  if (!hasClientAddress) return ConnectionAction::kSearch;
  return connected ? ConnectionAction::kDisconnect : ConnectionAction::kConnect;
}

QString WindowState::CallerText() const {
  // Both parts give "X (123)", one part gives that part alone, and neither gives an empty text.
  const QString who = callerName.isEmpty()   ? callerNumber
                      : callerNumber.isEmpty() ? callerName
                                               : callerName + QStringLiteral(" (") + callerNumber + QLatin1Char(')');
  switch (callState) {
    case kCallIncomingRinging:
      return QStringLiteral("Anruf von ") + (who.isEmpty() ? QStringLiteral("unbekannt") : who);
    // With no number known this is "Wähle " with nothing after it.
    case kCallOutgoingDialling: return QStringLiteral("Wähle ") + who;
    case kCallIncomingConnected:
    case kCallOutgoingConnected:
      return who.isEmpty() ? QStringLiteral("Gespräch") : QStringLiteral("Gespräch mit ") + who;
    default: return QString();
  }
}

QString WindowState::NameLineText(const QString& deviceName) const {
  if (const QString caller = CallerText(); !caller.isEmpty()) return caller;
  return connected ? deviceName : QString();
}

int WindowState::BatteryPicture(int level) const {
  if (!connected) return kHiddenBattery;
  // Both -1 and 6 give kUnchangedBattery, so the picture stays as it was.
  if (level < 0 || level > 5) return kUnchangedBattery;
  return level;
}

void WindowState::UpdateTarget() {
  // While the pop-up is open the target stays frozen at its last value.
  if (popupOpen) return;
  if (hiding) {
    targetOpacity = 0;
  } else if (mouseOver || IsCallActive(callState) || applicationActive) {
    targetOpacity = 100;
  } else if (alphaInactive <= 254) {
    targetOpacity = static_cast<int>(alphaInactive);
  }
}

bool WindowState::StepOpacity() {
  if (opacity < targetOpacity) {
    // Rising goes 10 per step, falling 4, or 8 while hiding: 100 to 0 takes 13 steps, 100 to 70
    // takes 8; min and max stop it from overshooting.
    opacity = std::min(opacity + 10, targetOpacity);
  } else if (opacity > targetOpacity) {
    opacity = std::max(opacity - (hiding ? 8 : 4), targetOpacity);
  }
  if (hiding && opacity == 0) {
    // Clearing hiding makes this true only once per hide.
    hiding = false;
    return true;
  }
  return false;
}

bool WindowState::ShowsOnCall(int previous, int state) const {
  // Only a change into an active call shows the window, so a repeated report of the same state
  // does not.
  return showOnCall && IsCallActive(state) && state != previous;
}

int WindowState::HideDelayMs(int previous, int state) const {
  if (!hideAfterCall || !trayAvailable || state != kCallStandby) return 0;
  if (!IsCallActive(previous) || previous == kCallOutgoingDialling) return 0;
  // A zero time still hides, right away.
  return std::max<int>(1, static_cast<int>(hideAfterCallSeconds) * 1000);
}

WindowState::HideTimerResult WindowState::HideTimerFired() {
  // A call that started again, or a tray that went away, cancels the hide.
  if (IsCallActive(callState) || !trayAvailable) return HideTimerResult::kStay;
  if (mouseOver) return HideTimerResult::kLater;
  hiding = true;
  return HideTimerResult::kHide;
}
