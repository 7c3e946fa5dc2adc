/*
 * Turns the backend's result codes into the German sentences the window shows the user. The load
 * failures name what is missing or not running, so the user knows what to start or install, and a
 * taken hands-free profile tells the user where to switch it off before restarting.
 */
#include "bridge/bluetooth/bluetooth_errors.h"

namespace bluetooth {

QString ErrorMessage(int code) {
  switch (code) {
    case kSuccess: return QStringLiteral("Kein Fehler");
    // Loading fails only when BlueZ or the bus to it is missing: say so, so
    // the user knows what to start or install.
    case kErrorNotLoaded:
      return QStringLiteral("Bluetooth-Schnittstelle nicht geladen: BlueZ oder der Systembus (D-Bus) fehlt");
    case kErrorNoStack:
      return QStringLiteral("BlueZ antwortet nicht auf dem Systembus: läuft der Bluetooth-Dienst (bluetoothd)?");
    case kErrorNoSystemBus: return QStringLiteral("Kein Systembus (D-Bus) erreichbar: ohne ihn gibt es kein BlueZ");
    case kErrorInvalidArgument: return QStringLiteral("Ungültiger Parameter");
    case kErrorBusy: return QStringLiteral("Bluetooth ist beschäftigt");
    case kErrorNoRadio: return QStringLiteral("Bluetooth Adapter nicht gefunden");
    case kErrorNotConnected: return QStringLiteral("Kein Gerät verbunden");
    case kErrorNotReachable: return QStringLiteral("Gerät nicht erreichbar");
    case kErrorTimeout: return QStringLiteral("Das Telefon antwortet nicht");
    case kErrorRefused: return QStringLiteral("Das Telefon hat den Befehl abgelehnt");
    case kErrorQueueFull: return QStringLiteral("Zu viele Befehle warten auf das Telefon");
    case kErrorAudioUnavailable: return QStringLiteral("Keine Audioverbindung möglich");
    case kErrorSearchFailed: return QStringLiteral("Die Gerätesuche ist fehlgeschlagen");
    case kErrorAudioNotSupported:
      return QStringLiteral("Dieses System bietet keine Bluetooth-Audioverbindung (SCO)");
    // Load returns this when BlueZ answers RegisterProfile with AlreadyExists.
    case kErrorProfileTaken:
      return QStringLiteral("Das Freisprechprofil (HFP) ist schon von einem anderen Programm belegt "
                            "(Bluetooth-Modul von PipeWire oder PulseAudio, oder oFono). Dort HFP abschalten "
                            "und Hollisand neu starten.");
    // A code with no case, for example 99, gets the generic text with the number appended, so the
    // user can still tell unexpected results apart.
    default: return QStringLiteral("Bluetooth-Fehler %1").arg(code);
  }
}

}  // namespace bluetooth
