/*
 * Holds every fixed console text in German and English and picks between them. Text looks up a row
 * by the TextId's numeric value in a function-local static table. It returns a reference into that
 * table, so callers such as the rule editor can keep and compare the strings for the life of the
 * program. CurrentTextSet picks the set from a stored configuration value. The two message
 * builders fill the %1 and %2 placeholders of table texts. The table and the enum must stay in
 * step: row i must hold TextId i.
 */
#include "console/state/text_set.h"

#include <array>
#include <cstddef>

#include "common/config_store.h"
#include "service/records/message_limit.h"

namespace {

// Local to this file and separate from the property table's TextPair, which holds char pointers;
// std::string members here let Text return const std::string references.
struct TextPair {
  TextId id;
  std::string german;
  std::string english;
};

// Assumes kLastTextId is the final enumerator and the values run from 0 without gaps, so the row
// count is one more than its value.
constexpr std::size_t kTextCount = static_cast<std::size_t>(kLastTextId) + 1;

// One row per TextId, in the enum's order.
const std::array<TextPair, kTextCount>& Table() {
  // Built once, on the first call. The id member documents each row, but lookup ignores it and
  // only the position counts, so a new row must go at its enumerator's place. Some texts carry
  // spaces that their joins rely on: "Regel " is followed by a number and " (Kopie)" follows a
  // rule name in the rule list.
  static const std::array<TextPair, kTextCount> table = {{
      {TextId::NumberFormatOriginal, "Original", "Original"},
      {TextId::NumberFormatShort, "Standard", "Standard"},
      {TextId::NumberFormatNational, "National", "National"},
      {TextId::NumberFormatSupercanonical, "International (supercanonisch)", "International (supercanonical)"},
      {TextId::NumberFormatInternational00, "International (00)", "International (00)"},
      {TextId::ButtonDeactivate, "Deaktivieren", "Deactivate"},
      {TextId::ButtonActivate, "Aktivieren", "Activate"},
      {TextId::RuleDefaultName, "Regel ", "Rule "},
      {TextId::RuleCopySuffix, " (Kopie)", " (Copy)"},
      {TextId::TestDialNumber, "Anwahl abgehend", "Outgoing dial"},
      {TextId::TestIncoming, "Anruf ankommend", "Incoming call"},
      {TextId::TestOutgoing, "Anruf abgehend", "Outgoing call"},
      {TextId::TestFieldPhoneNumber, "Rufnummer", "Phone number"},
      {TextId::TestFieldConnectedId, "ConnectedID", "ConnectedID"},
      {TextId::TestStateDialing, "Rufaufbau", "Dialing"},
      {TextId::TestStateConnected, "Gespräch verbunden", "Call connected"},
      {TextId::ExportFailed, "Export fehlgeschlagen!", "Export failed!"},
      {TextId::ValueApply, "Anwenden", "Apply"},
      {TextId::ValueIgnore, "Ignorieren", "Ignore"},
      {TextId::ValueYes, "Ja", "Yes"},
      {TextId::ValueNo, "Nein", "No"},
      {TextId::ValueNormal, "Normal", "Normal"},
      {TextId::ValueInverse, "Invers", "Inverse"},
      {TextId::GroupCondition, "Bedingungen", "Conditions"},
      {TextId::ConnectionProtected, "Verbindung geschützt (TLS)", "Connection protected (TLS)"},
      {TextId::ConnectionNotProtected, "Verbindung nicht geschützt", "Connection not protected"},
      {TextId::ExportReason, "Die Regeln konnten nicht in %1 gespeichert werden: %2",
       "The rules could not be saved to %1: %2"},
      {TextId::LabelCancel, "Abbrechen", "Cancel"},
      {TextId::LabelApply, "Übernehmen", "Apply"},
      {TextId::TabLineProperties, "Leitungseigenschaften", "Line properties"},
      {TextId::TabInfo, "Info", "Info"},
      {TextId::UnsentChangesQuestion, "Die Änderungen wurden noch nicht übernommen.\nJetzt an den Service senden?", "The changes have not been applied yet.\nSend them to the service now?"},
      {TextId::NoLineSelected, "Keine Leitung ausgewählt!!\n", "No line selected!\n"},
      {TextId::LabelTapiLines, "TAPI-Leitungen:", "TAPI lines:"},
      {TextId::ColumnTapiLine, "TAPI-Leitung", "TAPI line"},
      {TextId::ColumnStatus, "Status", "Status"},
      {TextId::ColumnId, "ID", "ID"},
      {TextId::ButtonPrimaryLine, "Primäre Leitung", "Primary line"},
      {TextId::ButtonProperties, "Eigenschaften", "Properties"},
      {TextId::LocationTitle, "Leitungseigenschaften bearbeiten", "Edit line properties"},
      {TextId::PageGeneral, "Allgemein", "General"},
      {TextId::PageIncomingDisplay, "Anzeige kommend", "Incoming display"},
      {TextId::PageOutgoingDisplay, "Anzeige gehend", "Outgoing display"},
      {TextId::PageAdvanced, "Erweitert", "Advanced"},
      {TextId::PageTest, "Test", "Test"},
      {TextId::PageConfiguration, "Konfiguration", "Configuration"},
      {TextId::DisplayIntro, "Legen Sie hier die Formatierung für Rufnummern fest", "Set here how the numbers are formatted"},
      {TextId::DisplayIncoming, "die vom Telefoniesystem als ankommend gemeldet werden:", "that the telephony system reports as incoming:"},
      {TextId::DisplayOutgoing, "die vom Telefoniesystem als abgehend gemeldet werden:", "that the telephony system reports as outgoing:"},
      {TextId::DisplayRemoveAccessCode, "Amtkennziffer entfernen bei", "Remove the outside line access code from"},
      {TextId::DisplayNumberRinging, "Rufnummer (Rufphase):", "Number (ringing):"},
      {TextId::DisplayNumberConnected, "Rufnummer (Verbunden)", "Number (connected):"},
      {TextId::DisplayConnectedId, "ConnectedID:", "ConnectedID:"},
      {TextId::LabelFormat, "Formatierung:", "Format:"},
      {TextId::RuleEditorTitle, "Regel bearbeiten", "Edit rule"},
      {TextId::FileGroup, "Einstellungen verwalten", "Manage settings"},
      {TextId::FileExportButton, "Konfiguration als Datei sichern", "Save the configuration to a file"},
      {TextId::FileImportButton, "Konfiguration laden", "Load a configuration"},
      {TextId::FileExportCaption, "Export", "Export"},
      {TextId::FileImportCaption, "Import", "Import"},
      {TextId::ImportInvalidFormat, "Die angegebene Regel konnte nicht importiert werden:\r\nUngültiges Dateiformat", "The rule file could not be imported:\r\nThe file format is not valid"},
      {TextId::ImportFailed, "Die angegebene Regel konnte nicht importiert werden:\r\nDie Datei kann nicht gelesen werden oder ist unvollständig", "The rule file could not be imported:\r\nThe file cannot be read or is incomplete"},
      {TextId::GeneralDiallingRules, " Wahlregeln ", " Dialling rules "},
      {TextId::GeneralInternalLength, "Länge interne Rufnummern:", "Length of internal numbers:"},
      {TextId::GeneralAccessCode, "Amtkennziffer:", "Outside line access code:"},
      {TextId::GeneralSmartRouting, " Smart Routing", " Smart routing"},
      {TextId::GeneralSmartRoutingPrompt, "Anrufe an folgende Rufnummern gezielt über diese Leitung herstellen:", "Make calls to the following numbers over this line:"},
      {TextId::GeneralHintComma, "Tragen Sie mehrere Rufnummern durch Komma getrennt ein.", "Separate several numbers with commas."},
      {TextId::GeneralHintDigits, "Verwenden Sie nur wählbare Ziffern ohne Amtholung.", "Use only diallable digits, without the outside line access code."},
      {TextId::GeneralHintExample, "Beispiel: 015, 016, 017... für Handygespräche", "Example: 015, 016, 017... for mobile calls"},
      {TextId::NoRuleSelected, "Keine Regel ausgewählt!!\n", "No rule selected!\n"},
      {TextId::ColumnRuleName, "Bezeichnung", "Name"},
      {TextId::ButtonAddRule, "Hinzu", "Add"},
      {TextId::ButtonEditRule, "Bearbeiten", "Edit"},
      {TextId::ButtonDeleteRule, "Löschen", "Delete"},
      {TextId::ButtonDuplicateRule, "Duplizieren", "Duplicate"},
      {TextId::TipRuleUp, "Regel nach oben", "Move the rule up"},
      {TextId::TipRuleDown, "Regel nach unten", "Move the rule down"},
      {TextId::DeleteOneRuleQuestion, "Die ausgewählte Regel löschen?", "Delete the selected rule?"},
      {TextId::DeleteRulesQuestion, "Die %1 ausgewählten Regeln löschen?", "Delete the %1 selected rules?"},
      {TextId::ColumnDescription, "Beschreibung", "Description"},
      {TextId::ColumnSetting, "Einstellung", "Setting"},
      {TextId::TestCallState, "Anrufstatus:", "Call state:"},
      {TextId::TestScenario, "Test-Szenario:", "Test scenario:"},
      {TextId::TestReference, "Bezug:", "Reference:"},
      {TextId::TestInput, "Eingabe:", "Input:"},
      {TextId::TestOutput, "Ausgabe:", "Output:"},
      {TextId::LineActive, "Aktiviert", "Active"},
      {TextId::LineInactive, "Deaktiviert", "Inactive"},
      {TextId::StatusConnected, "Verbindung hergestellt, Daten werden abgerufen",
       "Connected, fetching the settings"},
      {TextId::StatusUnreachable, "Der Service ist nicht erreichbar, bitte prüfen Sie Ihre Dienstkonfiguration",
       "The service cannot be reached, please check its configuration"},
      {TextId::StatusApplying, "Einstellungen werden übernommen, bitte warten...",
       "Applying the settings, please wait..."},
      {TextId::NotConnectedRow, "Nicht verbunden", "Not connected"},
      {TextId::ConfigurationTooLarge,
       "Die Konfiguration ist zu groß für den Service (%1 KB, höchstens %2 KB) und wurde nicht gesendet. "
       "Bitte entfernen Sie Regeln oder Leitungen.",
       "The configuration is too large for the service (%1 KB, at most %2 KB) and was not sent. "
       "Please remove rules or lines."},
  }};
  return table;
}

}  // namespace

// A nonzero stored Language value selects German; anything else selects English.
TextSet CurrentTextSet() {
  return readConfigDWORD("Software\\Zentavrix\\Kestavon", "Language", 0) != 0 ? TextSet::German
                                                                             : TextSet::English;
}

const std::string& Text(TextId id, TextSet set) {
  // Indexes by position, so it returns the row at the TextId's numeric value whatever that row's
  // id member says.
  const TextPair& pair = Table()[static_cast<std::size_t>(id)];
  return set == TextSet::German ? pair.german : pair.english;
}

// Builds the export failure message in the given set; the ExportReason text holds both
// placeholders.
std::string ExportFailedText(const std::string& file, const std::string& reason, TextSet set) {
  std::string text = Text(TextId::ExportReason, set);
  // Only the first occurrence of each placeholder is replaced: %1 by the file, then %2 by the
  // reason.
  text.replace(text.find("%1"), 2, file);
  text.replace(text.find("%2"), 2, reason);
  // The heading comes on its own line, for example "Export failed!\nThe rules could not be saved
  // to rules.xml: Access is denied" in English.
  return Text(TextId::ExportFailed, set) + "\n" + text;
}

// Builds the too-large message from the byte size of the configuration text.
std::string ConfigurationTooLargeText(std::size_t textSize, TextSet set) {
  std::string text = Text(TextId::ConfigurationTooLarge, set);
  // Rounds the size up to whole KB, so 1024 bytes show as 1 and 1025 as 2. For any textSize above
  // kMaxMessageBytes, the shown size is larger than the shown limit.
  text.replace(text.find("%1"), 2, std::to_string((textSize + 1023) / 1024));
  // The limit is rounded down, the opposite way.
  text.replace(text.find("%2"), 2, std::to_string(kMaxMessageBytes / 1024));
  return text;
}
