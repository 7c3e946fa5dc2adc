/*
 * Tests for the state behind the translation rule pages. They cover the rule list over a rule set,
 * the property editor for one rule, the internal-number length and access-code helpers, the test
 * page that runs the translator, and the export and import of rule files. Each state works on a
 * rule set or rule owned by the test, so the tests read the result straight from that record. The
 * editor holds its values until WriteBack, while the list and the test page act on the live set.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/state/rule_editor_state.h"
#include "console/state/rule_file_transfer.h"
#include "console/state/rule_list_state.h"
#include "console/state/rule_set_page_rules.h"
#include "console/state/rule_test_state.h"
#include "service/records/file_replace.h"
#include "service/records/translation_rule_set.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;

// Rule names in set order, for comparing the whole list in one expectation.
std::vector<std::string> Names(const CTranslationRuleSet& set) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < set.TranslationRules.size(); ++i) {
    names.push_back(set.TranslationRules.at(i).RuleName.get());
  }
  return names;
}

// Appends one rule per name with only its name set.
void AddNamed(CTranslationRuleSet& set, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    set.TranslationRules.newElement()->RuleName.set(name);
  }
}

// Finds a property by its German caption. When a subgroup is given, the match is narrowed by the
// subgroup's German caption, for captions such as "Invers" that repeat under several groups. On no
// match it records a failure and returns 0, so the test goes on against property 0.
std::size_t IndexOf(const RuleEditorState& editor, const char* germanCaption, const char* subgroup = nullptr) {
  for (std::size_t i = 0; i < editor.Size(); ++i) {
    const RuleProperty& p = editor.Property(i);
    if (std::string(p.caption.german) == germanCaption &&
        (subgroup == nullptr || (p.subgroup != nullptr && std::string(p.subgroup->german) == subgroup))) {
      return i;
    }
  }
  ADD_FAILURE() << "no property " << germanCaption;
  return 0;
}

class RulePagesTest : public testsupport::SystemRootTest {};

TEST_F(RulePagesTest, AddingARuleGivesItTheFreshDefaultsAndCancellingTakesItOut) {
  CTranslationRuleSet set;
  AddNamed(set, {"a", "b", "c"});
  RuleListState list(set);
  // A new rule is named from the count after adding, so three existing rules give "Regel 4".
  CTranslationRule& added = list.AddRule(TextSet::German);
  EXPECT_EQ(added.RuleName.get(), "Regel 4");
  for (const xmls::xBool* on : {&added.AffectCallerID, &added.AffectCalledID, &added.AffectConnectedID, &added.Incoming,
                                &added.Outgoing, &added.Dialling, &added.Connected, &added.External}) {
    EXPECT_TRUE(on->get());
  }
  EXPECT_FALSE(added.Internal.get());
  EXPECT_FALSE(added.AffectMakeCallNumber.get());
  EXPECT_EQ(added.ConditionCallerID.get(), "*");
  EXPECT_EQ(added.ConditionCalledID.get(), "*");
  EXPECT_EQ(added.ConditionConnectedID.get(), "*");
  // DiscardLastRule removes the added rule again, so the next add is numbered 4 once more, now in
  // English.
  list.DiscardLastRule();
  EXPECT_EQ(Names(set), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(list.AddRule(TextSet::English).RuleName.get(), "Rule 4");
}

TEST_F(RulePagesTest, RuleListOperations) {
  struct Case {
    const char* name;
    // Each operation returns true when the call gave the expected result, including a refusal
    // where one is expected.
    std::function<bool(RuleListState&)> operation;  // false: refused
    std::vector<std::string> after;
  };
  // MoveUp and MoveDown return the row's new index, which stays the same at the top or bottom.
  // Indices -1 and 3 are outside three rules. DeleteRules takes indices in any order and refuses a
  // list with none in range. DuplicateRule appends the copy at the end with a suffix in the chosen
  // text set, or returns null for a missing row.
  const Case cases[] = {
      {"up from the middle", [](RuleListState& l) { return l.MoveUp(1) == 0; }, {"b", "a", "c"}},
      {"up at the top", [](RuleListState& l) { return l.MoveUp(0) == 0; }, {"a", "b", "c"}},
      {"down from the middle", [](RuleListState& l) { return l.MoveDown(1) == 2; }, {"a", "c", "b"}},
      {"down at the bottom", [](RuleListState& l) { return l.MoveDown(2) == 2; }, {"a", "b", "c"}},
      {"move without a row", [](RuleListState& l) { return !l.MoveUp(-1) && !l.MoveDown(3); }, {"a", "b", "c"}},
      {"delete several", [](RuleListState& l) { return l.DeleteRules({2, 0}); }, {"b"}},
      {"delete nothing", [](RuleListState& l) { return !l.DeleteRules({5}); }, {"a", "b", "c"}},
      {"duplicate", [](RuleListState& l) { return l.DuplicateRule(0, TextSet::German) != nullptr; },
       {"a", "b", "c", "a (Kopie)"}},
      {"duplicate without a row", [](RuleListState& l) { return l.DuplicateRule(3, TextSet::German) == nullptr; },
       {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTranslationRuleSet set;
    AddNamed(set, {"a", "b", "c"});
    // A fresh set for every case, so the cases do not see each other's changes.
    RuleListState list(set);
    EXPECT_TRUE(c.operation(list));
    EXPECT_EQ(Names(set), c.after);
    ASSERT_EQ(list.Rows().size(), c.after.size());
    // Row positions are one-based strings, so the last row's position equals the rule count.
    EXPECT_EQ(list.Rows().back().position, std::to_string(c.after.size()));
  }
}

TEST_F(RulePagesTest, ADuplicateCarriesEveryValueOfItsRule) {
  CTranslationRuleSet set;
  CTranslationRule& rule = *set.TranslationRules.newElement();
  rule.RuleName.set("Mobil");
  rule.StartRemoveCount.set(2);
  rule.SearchFor.set("49");
  rule.ConditionCalledID_Inverse.set(true);
  // The copy belongs to the set, so it outlives the temporary list state.
  CTranslationRule* copy = RuleListState(set).DuplicateRule(0, TextSet::English);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->RuleName.get(), "Mobil (Copy)");
  // With the name put back, the serialized copy must match the original exactly.
  copy->RuleName.set("Mobil");
  EXPECT_EQ(copy->toXML(), rule.toXML());
}

TEST_F(RulePagesTest, TheDialNumberOptionExcludesEveryOtherScope) {
  CTranslationRule rule;
  RuleEditorState editor(rule, TextSet::German);
  const std::size_t dial = IndexOf(editor, "Rufnummer bei Anwahl");
  const std::size_t caller = IndexOf(editor, "CallerID");
  const std::size_t internal = IndexOf(editor, "Interne Gespräche");
  // Applying the dial-number option switches every scope property to "Ignorieren". Setting one of
  // them afterwards is accepted but undone while the option applies.
  ASSERT_TRUE(editor.SetValue(caller, "Anwenden"));
  ASSERT_TRUE(editor.SetValue(dial, "Anwenden"));
  for (const char* caption : {"CallerID", "CalledID", "ConnectedID", "Interne Gespräche", "Externe Gespräche",
                              "Kommende Gespräche", "Gehende Gespräche", "Verbunden", "Rufaufbau"}) {
    EXPECT_EQ(editor.Value(IndexOf(editor, caption)), "Ignorieren") << caption;
  }
  ASSERT_TRUE(editor.SetValue(internal, "Anwenden"));
  EXPECT_EQ(editor.Value(internal), "Ignorieren") << "undone while the dial-number option applies";
  // Once the dial-number option is ignored again, the scope can be applied.
  ASSERT_TRUE(editor.SetValue(dial, "Ignorieren"));
  ASSERT_TRUE(editor.SetValue(internal, "Anwenden"));
  EXPECT_EQ(editor.Value(internal), "Anwenden");
}

TEST_F(RulePagesTest, TheEditorAcceptsOnlyOfferedValuesAndWritesBackOnlyOnOk) {
  CTranslationRule rule;
  rule.StopAfterThisRule.set(true);
  rule.FixMaxLength.set(12);
  RuleEditorState editor(rule, TextSet::German);
  const std::size_t stop = IndexOf(editor, "Keine weiteren Regeln beachten");
  const std::size_t count = IndexOf(editor, "[n] Zeichen entfernen");  // the prefix one comes first
  const std::size_t inverse = IndexOf(editor, "Invers", "CalledID");
  const std::size_t name = IndexOf(editor, "Beschreibung");
  EXPECT_EQ(editor.Value(stop), "Ja");
  // Yes/no properties offer "Nein" then "Ja", and SetValue accepts only an offered value.
  EXPECT_EQ(editor.Options(stop), (std::vector<std::string>{"Nein", "Ja"}));
  EXPECT_EQ(editor.Value(IndexOf(editor, "Rufnummer bis [n] Zeichen")), "12");

  struct Case {
    std::size_t property;
    const char* value;
    bool accepted;
  };
  // The count accepts "07" and stores 7, and refuses "123", "x" and the empty string. Free-text
  // properties such as the description take any text.
  const Case cases[] = {{count, "123", false}, {count, "x", false},    {count, "", false},
                        {count, "07", true},   {stop, "vielleicht", false}, {stop, "Nein", true},
                        {inverse, "Invers", true}, {name, "Ortsnetz", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(editor.SetValue(c.property, c.value), c.accepted) << c.value;
  }
  // Accepted values stay in the editor until WriteBack. Properties never set, like the maximum
  // length of 12, keep their values through it.
  EXPECT_EQ(rule.RuleName.get(), "") << "nothing reaches the rule before OK";
  editor.WriteBack();
  EXPECT_EQ(rule.StartRemoveCount.get(), 7);
  EXPECT_FALSE(rule.StopAfterThisRule.get());
  EXPECT_TRUE(rule.ConditionCalledID_Inverse.get());
  EXPECT_EQ(rule.RuleName.get(), "Ortsnetz");
  EXPECT_EQ(rule.FixMaxLength.get(), 12);

  // A second editor over the written rule shows the same values in English.
  RuleEditorState english(rule, TextSet::English);
  EXPECT_EQ(english.Value(inverse), "Inverse");
  EXPECT_EQ(english.Value(stop), "No");
}

TEST_F(RulePagesTest, InternalNumberLengthAcceptsOneToEight) {
  struct Case {
    const char* typed;
    bool stored;
    int shown;
  };
  // Only 1 to 8 is stored. Any other number or non-numeric text keeps the previous 3, which is
  // also what the page then shows.
  for (const Case& c : {Case{"9", false, 3}, Case{"8", true, 8}, Case{"0", false, 3}, Case{"abc", false, 3},
                        Case{"1", true, 1}}) {
    CTranslationRuleSet set;
    set.InternalNumberLength.set(3);
    InternalLengthResult result = StoreInternalNumberLength(set, c.typed);
    EXPECT_EQ(result.stored, c.stored) << c.typed;
    EXPECT_EQ(result.shownValue, c.shown) << c.typed;
    EXPECT_EQ(set.InternalNumberLength.get(), c.shown) << c.typed;
  }
  // The access code applies to the international-00 format but not to the supercanonical one.
  EXPECT_FALSE(AccessCodeEnabled(CTranslationRuleSet::kFormatSupercanonical));
  EXPECT_TRUE(AccessCodeEnabled(CTranslationRuleSet::kFormatInternational00));
}

// Location codes handed to the test page: country code 49 and area code 069.
CLocationCodes Frankfurt() {
  return {"49", "069"};
}

TEST_F(RulePagesTest, TheTestPageRunsTheTranslatorOverTheLineAsEdited) {
  CTranslationRuleSet set;
  set.InternalNumberLength.set(3);
  CTranslationRule& rule = *set.TranslationRules.newElement();
  rule.AffectCallerID.set(true);
  rule.Incoming.set(true);
  rule.External.set(true);
  rule.Connected.set(true);
  rule.ConditionCallerID.set("*");
  rule.ConditionCalledID.set("*");
  rule.ConditionConnectedID.set("*");
  rule.StartRemoveCount.set(1);
  // The set is held by the test page, so edits to the rule show in later runs. Frankfurt is passed
  // as a function for the page to call.
  RuleTestState test(set, TextSet::German, Frankfurt);

  // Before a scenario is chosen only the number reference is offered and the state list is empty
  // and disabled.
  EXPECT_EQ(test.References(), (std::vector<std::string>{"Rufnummer"}));
  EXPECT_TRUE(test.States().empty());
  EXPECT_FALSE(test.StateListEnabled());

  test.SelectScenario(RuleTestState::kIncoming);
  EXPECT_TRUE(test.StateListEnabled());
  EXPECT_EQ(test.States(), (std::vector<std::string>{"Rufaufbau", "Gespräch verbunden"}));
  // The incoming scenario starts in its first state, call setup, where this rule, limited to
  // connected calls, does not apply.
  EXPECT_EQ(test.Run("0123"), "0123") << "the rule does not apply while dialling";
  test.SelectState(1);
  // In the connected state the rule removes one leading digit: "0123" becomes "123".
  EXPECT_EQ(test.Run("0123"), "123");

  // With the connected number as reference only the connected state remains.
  test.SelectReference(RuleTestState::kConnectedId);
  EXPECT_EQ(test.States(), (std::vector<std::string>{"Gespräch verbunden"}));
  EXPECT_EQ(test.Run("0123"), "0123") << "the rule does not apply to the connected number";

  // An edit of the line shows in the next run. (With only the connected
  // number given, the caller's empty number counts as internal.)
  rule.AffectConnectedID.set(true);
  rule.Internal.set(true);
  EXPECT_EQ(test.Run("0123"), "123");

  test.SelectScenario(RuleTestState::kDialNumber);
  set.DialAccessCode.set("0");
  // In the dial scenario the access code "0" is put before the external number. With the internal
  // length of 3 set above, "12" counts as internal and stays as typed.
  EXPECT_EQ(test.Run("0301234"), "00301234");
  EXPECT_EQ(test.Run("12"), "12") << "internal numbers get no access code";
}

class RuleFileTest : public testsupport::SystemRootTest {
 protected:
  // Records a failure when the file cannot be read and returns whatever was read.
  static std::string ReadBytes(const fs::path& path) {
    std::string bytes;
    EXPECT_TRUE(ReadFileContent(path, bytes));
    return bytes;
  }
  // Files live under the fixture's temporary root.
  fs::path File(const char* name) const { return m_root.path() / name; }
};

TEST_F(RuleFileTest, AnExportedRuleSetImportsIntoAnotherLineWithAllItsRules) {
  CTranslationRuleSet source;
  source.DialAccessCode.set("0");
  source.SmartRoutingNumbers.set("015, 016");
  // The second name contains '&' and angle brackets, so the round trip also checks their escaping.
  AddNamed(source, {"erste", "zweite & <dritte>"});
  CTranslationRuleSet working;
  ASSERT_TRUE(ExportRuleFile(File("line.rs"), source, working));
  const std::string bytes = ReadBytes(File("line.rs"));
  EXPECT_EQ(bytes.rfind("<SerializableClass Type=\"CTranslationRuleSet\">\r\n", 0), 0u) << bytes.substr(0, 60);
  // The first LF directly follows the first CR, and equal counts of both mean no bare LF anywhere.
  EXPECT_EQ(bytes.find("\n"), bytes.find("\r\n") + 1) << "every line ends in CR LF";
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), std::count(bytes.begin(), bytes.end(), '\r'));

  CTranslationRuleSet other;
  AddNamed(other, {"alt"});
  CTranslationRuleSet otherWorking;
  CopyRuleSet(otherWorking, other);
  // A successful import replaces both the rules and the settings of the target set, so its XML
  // then equals the source's.
  EXPECT_EQ(ImportRuleFile(File("line.rs"), other, otherWorking), ImportResult::kImported);
  EXPECT_EQ(other.toXML(), source.toXML());
}

TEST_F(RuleFileTest, ARefusedImportPutsBackTheWorkingSettings) {
  CTranslationRuleSet valid;
  AddNamed(valid, {"aus der Datei"});
  const std::string validText = RuleFileText(valid);
  struct Case {
    const char* name;
    // The word "<missing>" means the case removes the file instead of writing it.
    std::string bytes;  // "<missing>": no file at all
    ImportResult result;
  };
  const Case cases[] = {
      {"empty file", "", ImportResult::kInvalidFormat},
      {"other text", "hello, this is not a rule set at all", ImportResult::kInvalidFormat},
      {"root without closing tag", validText.substr(0, validText.size() / 2), ImportResult::kNotARuleSet},
      {"another record", "<SerializableClass Type=\"CClientConfiguration\">\r\n</SerializableClass>\r\n",
       ImportResult::kNotARuleSet},
      {"missing file", "<missing>", ImportResult::kCannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTranslationRuleSet line;
    line.DialAccessCode.set("9");
    AddNamed(line, {"eins", "zwei"});
    CTranslationRuleSet working;
    CopyRuleSet(working, line);
    // The state captured when the working copy was made, which every refused import must restore.
    const std::string before = line.toXML();
    // Edits after the pages were filled are what a failed import undoes.
    line.DialAccessCode.set("8");
    AddNamed(line, {"drei"});
    fs::path file = File("import.rs");
    // Removed first so the missing-file case does not find the file of an earlier case.
    fs::remove(file);
    if (c.bytes != "<missing>") {
      ASSERT_TRUE(ReplaceFileContent(file, c.bytes));
    }
    EXPECT_EQ(ImportRuleFile(file, line, working), c.result);
    EXPECT_EQ(line.toXML(), before);
  }
}

}  // namespace
