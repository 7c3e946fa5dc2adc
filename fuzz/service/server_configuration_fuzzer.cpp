// The service's configuration file as the service reads it at a start and
// a restart: the input is the content of ServerConfiguration.xml, loaded by
// CServerConfigurationStore::LoadConfiguration() over a configuration that
// already holds values (so that a refused file can be seen to change
// nothing).
//
// Oracles: a refused file leaves the configuration exactly as it was; a
// taken one keeps within kMaxLines lines of at most kMaxRules rules each,
// writes a text that reads back to the same text, and, saved, loads into a
// fresh store as the same configuration.
//
// Seeds: configurations written by CServerConfiguration::toXML() (the
// defaults, one line, two lines with a rule set of every kind of rule), and
// the bound cases of the store's tests: one line and one rule more than
// allowed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/records/file_replace.h"
#include "service/records/server_configuration.h"
#include "service/records/server_configuration_store.h"
#include "service/records/translation_rule_set.h"
#include "support/quiet_trace.h"
#include "support/record_round_trip.h"
#include "support/temporary_root.h"

namespace {

// What the service held before the file was read: not the defaults, and a
// line whose rules a reading must replace, not extend.
void HoldEarlierValues(CServerConfiguration& configuration) {
  configuration.DefaultAddressName.set("Earlier Line");
  configuration.StandbyDetection.set(false);
  CAddressSettings& line = configuration.registerAddress("Earlier Line");
  line.AddressName.set("Earlier Line");
  line.TranslationRuleSet.TranslationRules.newElement()->RuleName.set("earlier rule");
}

bool WithinBounds(CServerConfiguration& configuration) {
  if (configuration.TAPIAddresses.size() > CServerConfiguration::kMaxLines) return false;
  for (std::size_t i = 0; i < configuration.TAPIAddresses.size(); ++i) {
    if (configuration.TAPIAddresses.at(i).TranslationRuleSet.TranslationRules.size() > CTranslationRuleSet::kMaxRules) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietTrace();
  fuzzsupport::UseTemporaryRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CServerConfigurationStore store;
  HoldEarlierValues(store.configuration());
  const std::string before = store.toXML();
  const std::string file(reinterpret_cast<const char*>(data), size);
  if (!ReplaceFileContent(store.getConfigFileName(), file)) __builtin_trap();

  if (!store.LoadConfiguration()) {
    if (store.toXML() != before) __builtin_trap();
    return 0;
  }
  if (!WithinBounds(store.configuration())) __builtin_trap();
  fuzzsupport::ExpectRoundTrip(store.configuration());
  const std::string taken = store.toXML();
  if (!store.SaveConfiguration()) __builtin_trap();
  CServerConfigurationStore reread;
  if (!reread.LoadConfiguration() || reread.toXML() != taken) __builtin_trap();
  return 0;
}
