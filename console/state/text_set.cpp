#include "console/state/text_set.h"

#include <array>
#include <cstddef>

#include "common/config_store.h"

namespace {

struct TextPair {
  TextId id;
  std::string german;
  std::string english;
};

constexpr std::size_t kTextCount = static_cast<std::size_t>(TextId::ExportReason) + 1;

// One row per TextId, in the enum's order.
const std::array<TextPair, kTextCount>& Table() {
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
  }};
  return table;
}

}  // namespace

TextSet CurrentTextSet() {
  return readConfigDWORD("Software\\Zentavrix\\Kestavon", "Language", 0) != 0 ? TextSet::German
                                                                             : TextSet::English;
}

const std::string& Text(TextId id, TextSet set) {
  const TextPair& pair = Table()[static_cast<std::size_t>(id)];
  return set == TextSet::German ? pair.german : pair.english;
}

std::string ExportFailedText(const std::string& file, const std::string& reason, TextSet set) {
  std::string text = Text(TextId::ExportReason, set);
  text.replace(text.find("%1"), 2, file);
  text.replace(text.find("%2"), 2, reason);
  return Text(TextId::ExportFailed, set) + "\n" + text;
}
