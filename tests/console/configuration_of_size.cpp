/*
 * Pads a configuration's XML to an exact size: it measures one rule's bytes, adds whole rules,
 * then lengthens the last rule's name.
 */
#include "tests/console/configuration_of_size.h"

#include <string>

namespace consoletest {

void FillToTextSize(CServerConfiguration& configuration, std::size_t textSize) {
  if (configuration.TAPIAddresses.size() == 0) configuration.registerAddress("Line 1");
  auto& rules = configuration.TAPIAddresses.at(0).TranslationRuleSet.TranslationRules;
  const std::size_t before = configuration.toXML().size();
  rules.newElement()->RuleName.set("R");
  const std::size_t withOne = configuration.toXML().size();
  const std::size_t perRule = withOne - before;
  // For example, with before 1000, withOne 1100 and textSize 1550, four more rules give 1500 and
  // the name gets 50 x's.
  for (std::size_t n = (textSize - withOne) / perRule; n > 0; --n) rules.newElement()->RuleName.set("R");
  const std::size_t size = configuration.toXML().size();
  CTranslationRule& last = rules.at(rules.size() - 1);
  last.RuleName.set("R" + std::string(textSize - size, 'x'));
}

}  // namespace consoletest
