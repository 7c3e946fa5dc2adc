/*
 * Provides the user-visible strings in German and English from one constant table. Each row pairs
 * a TextId with its German text and, where it differs, its English one. UiText finds an id by
 * scanning the table and picks the text for the language CurrentLanguage reads from the provider's
 * configuration on each call, so a changed setting shows at the next lookup. An id with no row
 * yields an empty string rather than an error, so each new TextId needs its row here.
 */
#include "provider_ui/ui_text.h"

#include <array>
#include <cstddef>

#include "common/config_store.h"
#include "provider/line_configuration.h"

namespace {

// One row of the table; the rows hold only pointers to string literals, so the table can be
// constexpr and is built at compile time.
struct Entry {
  // The key UiText matches. If two rows shared an id, only the first would ever be returned.
  TextId id;
  // Set in every row; it also serves as the English text when english is nullptr.
  const char* german;
  // This keeps a single copy of texts spelled alike in both languages, such as the mode names
  // Cloud, WLAN and Bluetooth.
  const char* english;  // nullptr: the same as the German
};

// Row order has no effect on lookup. Some texts begin or end with a space so they join a number or
// name without extra spacing, and longer messages break lines with \r\n. The help text tells the
// user that # stands for the telephone number.
constexpr Entry kTexts[] = {
    {TextId::kProductName, "Quorvanta", nullptr},
    {TextId::kOk, "OK", nullptr},
    {TextId::kCancel, "Abbrechen", "Cancel"},
    {TextId::kGerman, "Deutsch", "German"},
    {TextId::kEnglish, "Englisch", "English"},
    {TextId::kLanguage, "Sprache", "Language"},
    {TextId::kRegisteredPhones, "Registrierte Android Telefone", "Registered Android phones"},
    {TextId::kConnectNewDevice, "Neues Gerät verbinden", "Connect new device"},
    {TextId::kSettings, "Eigenschaften", "Settings"},
    {TextId::kRemoveDevice, "Gerät entfernen", "Remove device"},
    {TextId::kAdvanced, "Erweitert", "Advanced"},
    {TextId::kApply, "Übernehmen", "Apply"},
    {TextId::kHostRestartCaption, "Telefonie-Dienst", "Telephony host"},
    {TextId::kLinesTakenByHost,
     "Die Einstellungen sind gespeichert. Der Telefonie-Dienst (telephonyd) übernimmt hinzugefügte und entfernte "
     "Leitungen von selbst; ein Neustart ist nicht nötig.",
     "The settings are saved. The telephony host (telephonyd) takes added and removed lines by itself; no restart "
     "is needed."},
    {TextId::kHostRestartQuestion,
     "Die Einstellungen sind gespeichert. Die neuen Leitungen bietet der Telefonie-Dienst (telephonyd) erst nach "
     "seinem Neustart an, weil nach diesem Anbieter ein weiterer eingetragen ist; der Computer muss dafür nicht neu "
     "gestartet werden.\r\nTelefonie-Dienst jetzt neu starten?",
     "The settings are saved. The telephony host (telephonyd) offers the new lines only after it restarts, because "
     "another provider is listed after this one; the computer need not be restarted.\r\nRestart the telephony host "
     "now?"},
    {TextId::kHostRestartFailed, "Der Telefonie-Dienst konnte nicht neu gestartet werden: ",
     "The telephony host could not be restarted: "},
    {TextId::kVersion, "Version ", nullptr},
    {TextId::kAboutCaption, "Über Quorvanta", "About Quorvanta"},
    {TextId::kAboutButton, "Info...", "About..."},
    {TextId::kFeedback, "Feedback", nullptr},

    {TextId::kPhoneSettingsCaption, "Telefon Einstellungen", "Phone settings"},
    {TextId::kTapiLine, "TAPI Leitung", "TAPI line"},
    {TextId::kConnection, "Verbindung", "Connection"},
    {TextId::kPhoneNumberSettings, "Rufnummer", "Phone number settings"},
    {TextId::kPhoneName, "Bezeichnung:", "Phone name:"},
    {TextId::kConnectionMode, "Verbindungsmodus:", "Connection mode:"},
    {TextId::kIpHostname, "IP/Hostname:", nullptr},
    {TextId::kPhoneNumber, "Telefonnummer:", "Phone number:"},
    {TextId::kComPort, "COM-Port:", "Virtual COM:"},
    {TextId::kCloudId, "Cloud-ID:", nullptr},
    {TextId::kApplication, "Programm:", "Application:"},
    {TextId::kParameter, "Parameter:", nullptr},
    {TextId::kAutodetect, "Suchen", "Autodetect"},
    {TextId::kTestConnection, "Verbindungstest", "Test connection"},
    {TextId::kHelp, "Hilfe", "Help"},
    {TextId::kPrefix, "Präfix (ankommend / abgehend):", "Prefix (inbound / outbound):"},
    {TextId::kModeCloud, "Cloud", nullptr},
    {TextId::kModeWlan, "WLAN", nullptr},
    {TextId::kModeBluetooth, "Bluetooth", nullptr},
    {TextId::kModeStartApp, "Programm starten", "Start App"},
    {TextId::kConnectionSettings, "Einstellungen", "Connection settings"},
    {TextId::kPinNotSet, "Kein PIN eingegeben!", "PIN not set!"},
    {TextId::kPhoneNameNotSet, "Telefon Bezeichnung nicht eingegeben!",
     "Phone name not set.\r\nPlease enter a valid name for your device!"},
    {TextId::kSelectComPort, "Bitte wählen Sie einen gültigen COM-Port!",
     "Please select a valid Bluetooth virtual COM-Port!"},
    {TextId::kCloudIdNotSet, "Keine Cloud-ID eingegeben!", "Cloud-ID not set!"},
    {TextId::kCloudFallback, "Cloud-Fallback:", nullptr},
    {TextId::kPin, "PIN:", nullptr},
    {TextId::kRunInUserContext, "Im Benutzerkontext ausführen", "Run in user context"},
    {TextId::kTestCaption, "Cloud Verbindungstest", "Cloud service connection test"},
    {TextId::kTestNumber, "Rufnummer:", "Phone number:"},
    {TextId::kDial, "Wählen", "Dial"},
    {TextId::kClose, "Schließen", "Close"},
    {TextId::kCloudIdNotFound, "Die angegebene Cloud-ID wurde nicht gefunden!", "Requested cloud-ID not found!"},
    {TextId::kMessageSent, "Nachricht erfolgreich gesendet!", "Message sent successfully!"},
    {TextId::kHelpText,
     "Verwenden Sie # als Platzhalter für die Telefonnummer.\r\n\r\n\"Im Benutzerkontext ausführen\":\r\n"
     "Diese Einstellung steuert ob das Programm im aktuellen Benutzerbereich oder als Systemdienst gestartet "
     "wird. \r\n\r\n->Achtung<-\r\n\"Im Benutzerkontext ausführen\" wird nicht von allen TAPI-Applikationen "
     "unterstützt!",
     "Use # as placeholder for the telephone number.\r\n\r\n\"Run in user context\":\r\nIf this flag is set, the "
     "application will be executed in the active user session. Otherwise the application will start as "
     "LOCALSERVICE or NETWORKSERVICE.\r\n\r\n->Warning<-\r\n\"Run in user context\" is not supported by all "
     "TAPI-applications!"},
    {TextId::kTestResultCaption, "Connection Test", nullptr},
    {TextId::kEnterValidNumber, "Please enter a valid Phone Number.", nullptr},
    {TextId::kModeBluetoothHandsfree, "Bluetooth Freisprechen", "Bluetooth hands-free"},
    {TextId::kPort, "Port:", nullptr},
    {TextId::kAddressNotSet, "Keine IP-Adresse bzw. kein Hostname des Telefons eingegeben!",
     "The phone's IP address or host name is not set!"},
    {TextId::kPortInvalid, "Der Port muss eine Zahl von 1 bis 65535 sein!", "The port must be a number from 1 to 65535!"},
    {TextId::kComPortAbsent, " (nicht vorhanden)", " (absent)"},
    {TextId::kNoSerialPort,
     "Es gibt keine serielle Bluetooth-Schnittstelle. Koppeln Sie das Telefon und binden Sie seinen "
     "Serial-Port-Dienst an eine Schnittstelle, z. B. mit \"rfcomm bind 0 <Adresse des Telefons>\" oder in den "
     "Bluetooth-Einstellungen; oder fügen Sie das Gerät manuell hinzu.",
     "There is no Bluetooth serial port. Pair the phone and bind its serial port service to a port, e.g. with "
     "\"rfcomm bind 0 <phone address>\" or in the Bluetooth settings; or add the device manually."},

    {TextId::kInstallNewDevice, "Neues Gerät hinzufügen", "Install new device"},
    {TextId::kSelectConnection, "Wählen Sie die gewünschte Verbindung", "Select the desired connection"},
    {TextId::kWifiNetworkHint, "Stellen Sie sicher dass PC und Telefon mit Ihrem Netzwerk verbunden sind",
     "Make sure that PC and phone are connected to your network"},
    {TextId::kWifiOpenAppHint, "Öffnen Sie Quorvanta auf Ihrem Endgerät", "Open Quorvanta on your device"},
    {TextId::kBluetoothProfile, "Die Verbindung wird mithilfe von Bluetooth SPP hergestellt.",
     "Used Bluetooth profile: SPP"},
    {TextId::kBluetoothPairedHint,
     "Stellen Sie sicher dass Ihr Telefon bereits per Bluetooth mit dem PC verbunden (gepaird) ist",
     "Make sure that your phone is already paired with your PC"},
    {TextId::kStartDiscovery, "Suche starten", "Start discovery"},
    {TextId::kWizardConnectionTest, "Verbindungstest", "Connection test"},
    {TextId::kResultHint,
     "Wählen Sie das gewünschte Gerät und klicken Sie \"Fertigstellen\" um die Installation abzuschließen.",
     "Select the desired device and click \"Finish\" to complete the installation."},
    {TextId::kDetectedDevices, "Erkannte Geräte:", "Detected devices:"},
    {TextId::kBack, "Zurück", "Back"},
    {TextId::kNext, "Weiter", "Next"},
    {TextId::kFinish, "Fertigstellen", "Finish"},
    {TextId::kAddManually, "Manuell hinzufügen", "Add device manually"},
    {TextId::kSelect, "Auswählen", "Select"},
    {TextId::kScanning, "Suche wird ausgeführt...", "Scanning Network..."},
    {TextId::kDevicesFound, "Erkannte Geräte: ", "Devices found: "},
    {TextId::kNoDevice, "Kein Telefon gefunden!", "No device found!"},
    {TextId::kDeviceColumn, "Gerät", "Device"},
    {TextId::kPinCaption, "PIN-Abfrage", "Please enter your PIN"},
    {TextId::kWrongPin, "Falsche PIN!", "Wrong PIN!"},
    {TextId::kInformation, "Information", nullptr},
    {TextId::kWizardWifi, "WLAN", "WiFi"},
};

}  // namespace

Language CurrentLanguage() {
  // Reads the "Language" value under the provider key with 0 as the default: a missing value or 0
  // means English, and any other value means German.
  return readConfigDWORD(ProviderKeyPath(), "Language", 0) != 0 ? Language::kGerman : Language::kEnglish;
}

// Returns a new string rather than a reference into the table, so the caller may change it freely.
std::string UiText(TextId id, Language language) {
  // Scans the whole table in order and stops at the first row with the id.
  for (const Entry& entry : kTexts) {
    if (entry.id != id) continue;
    // German is returned when asked for, and also for English when the row has no English text.
    if (language == Language::kGerman || entry.english == nullptr) return entry.german;
    return entry.english;
  }
  // Reached only for an id without a row.
  return {};
}

std::string UiText(TextId id) {
  // The language is read from the configuration every time, so a changed setting applies from the
  // next call on.
  return UiText(id, CurrentLanguage());
}
