#include "console/state/text_set.h"

#include <array>
#include <cstddef>

#include "common/config_store.h"

namespace {

struct TextPair {
  TextId id;
  std::string german;
  std::string identifier;
};

// One row per TextId, in the enum's order.
const std::array<TextPair, 26>& Table() {
  static const std::array<TextPair, 26> table = {{
      {TextId::NumberFormatOriginal, "Original", "listValue_NumberFormat_original"},
      {TextId::NumberFormatShort, "Standard", "listValue_NumberFormat_short"},
      {TextId::NumberFormatNational, "National", "listValue_NumberFormat_national"},
      {TextId::NumberFormatSupercanonical, "International (supercanonisch)", "listValue_NumberFormat_supercanonical_00"},
      {TextId::NumberFormatInternational00, "International (00)", "listValue_NumberFormat_international_00"},
      {TextId::ButtonDeactivate, "Deaktivieren", "linesettings_ActivateLine"},
      {TextId::ButtonActivate, "Aktivieren", "linesettings_ActivateLine"},
      {TextId::RuleDefaultName, "Regel ", "Rule "},
      {TextId::RuleCopySuffix, " (Kopie)", " (Copy)"},
      {TextId::TestDialNumber, "Anwahl abgehend", "listValue_TestType_DialNumber"},
      {TextId::TestIncoming, "Anruf ankommend", "listValue_TestType_Incoming"},
      {TextId::TestOutgoing, "Anruf abgehend", "listValue_TestType_Outgoing"},
      {TextId::TestFieldPhoneNumber, "Rufnummer", "listValue_TestField_PhoneNumber"},
      {TextId::TestFieldConnectedId, "ConnectedID", "listValue_TestField_ConnectedID"},
      {TextId::TestStateDialing, "Rufaufbau", "listValue_TestState_Dialing"},
      {TextId::TestStateConnected, "Gespräch verbunden", "listValue_TestState_Connected"},
      {TextId::ExportFailed, "Export fehlgeschlagen!", "errormessage_ExportFailed"},
      {TextId::ValueApply, "Anwenden", "Rules_ValueAnalyse"},
      {TextId::ValueIgnore, "Ignorieren", "Rules_ValueIgnore"},
      {TextId::ValueYes, "Ja", "Rules_ValueYes"},
      {TextId::ValueNo, "Nein", "Rules_ValueNo"},
      {TextId::ValueNormal, "Normal", "Rules_ValueInvers_False"},
      {TextId::ValueInverse, "Invers", "Rules_ValueInvers_True"},
      {TextId::GroupCondition, "Bedingungen", "Condition"},
      {TextId::ConnectionProtected, "Verbindung geschützt (TLS)", "Connection protected (TLS)"},
      {TextId::ConnectionNotProtected, "Verbindung nicht geschützt", "Connection not protected"},
  }};
  return table;
}

}  // namespace

TextSet CurrentTextSet() {
  return readConfigDWORD("Software\\Zentavrix\\Kestavon", "Language", 0) != 0 ? TextSet::German
                                                                             : TextSet::Identifiers;
}

const std::string& Text(TextId id, TextSet set) {
  const TextPair& pair = Table()[static_cast<std::size_t>(id)];
  return set == TextSet::German ? pair.german : pair.identifier;
}
