// Both text sets of the console are complete: every text of the English set
// is English words, none a key; the export error says what failed and why.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/state/rule_file_transfer.h"
#include "console/state/rule_property_table.h"
#include "console/state/text_set.h"
#include "service/records/translation_rule_set.h"
#include "tests/support/temp_root.h"

namespace {

// A key of a resource table, not a text: "linesettings_ActivateLine".
bool LooksLikeKey(const std::string& text) {
  // An empty text also counts as a key, so a missing text fails; "linesettings_ActivateLine"
  // counts as a key because it contains '_'.
  return text.empty() || text.find('_') != std::string::npos;
}

TEST(TextSetsTest, EveryTextHasAnEnglishFormThatIsNoKey) {
  // Each integer from 0 through kLastTextId is cast to a TextId, so every id in that range is
  // checked in both sets.
  for (int id = 0; id <= static_cast<int>(kLastTextId); ++id) {
    const TextId textId = static_cast<TextId>(id);
    // The German text in the trace identifies which id failed.
    SCOPED_TRACE(Text(textId, TextSet::German));
    EXPECT_FALSE(LooksLikeKey(Text(textId, TextSet::English))) << Text(textId, TextSet::English);
    EXPECT_FALSE(LooksLikeKey(Text(textId, TextSet::German)));
  }
  std::vector<TextPair> pairs;
  // Collects the group, caption and help of each rule property, plus the subgroup when one is
  // present, and checks both languages.
  for (const RuleProperty& property : RuleProperties()) {
    pairs.insert(pairs.end(), {property.group, property.caption, property.help});
    if (property.subgroup != nullptr) pairs.push_back(*property.subgroup);
  }
  for (const TextPair& pair : pairs) {
    SCOPED_TRACE(pair.german);
    EXPECT_FALSE(LooksLikeKey(pair.In(TextSet::English))) << pair.In(TextSet::English);
    EXPECT_FALSE(LooksLikeKey(pair.In(TextSet::German)));
  }
  EXPECT_EQ(Text(TextId::ButtonActivate, TextSet::English), "Activate");
  // The two buttons are checked by value because they must have different texts.
  EXPECT_EQ(Text(TextId::ButtonDeactivate, TextSet::English), "Deactivate")
      << "the two buttons no longer share one key";
}

class RuleExportTest : public testsupport::SystemRootTest {};

TEST_F(RuleExportTest, AFailedExportNamesTheFileAndTheSystemsReason) {
  CTranslationRuleSet line;
  CTranslationRuleSet working;
  line.TranslationRules.newElement()->RuleName.set("Mobil");
  // The parent folder does not exist, so the export cannot create the file.
  const std::filesystem::path missingFolder = m_root.path() / "no such folder" / "rules.rs";
  std::string reason;
  ASSERT_FALSE(ExportRuleFile(missingFolder, line, working, &reason));
  // The reason carries the system's own message.
  EXPECT_NE(reason.find("No such file or directory"), std::string::npos) << reason;
  for (const TextSet set : {TextSet::German, TextSet::English}) {
    // In both sets, the error text must contain both the path and the reason.
    const std::string text = ExportFailedText(missingFolder.string(), reason, set);
    EXPECT_NE(text.find(missingFolder.string()), std::string::npos) << text;
    EXPECT_NE(text.find(reason), std::string::npos) << text;
  }

  // Writing into the existing root succeeds and leaves the reason empty.
  const std::filesystem::path written = m_root.path() / "rules.rs";
  reason.clear();
  ASSERT_TRUE(ExportRuleFile(written, line, working, &reason));
  EXPECT_TRUE(reason.empty());
  EXPECT_TRUE(std::filesystem::exists(written));
}

}  // namespace
