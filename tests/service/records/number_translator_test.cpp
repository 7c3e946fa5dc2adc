/*
 * Checks CNumberTranslator, which rewrites a call's caller, called and connected numbers and the
 * number to dial according to a translation rule set and the current location codes. Most cases
 * share one loop: it builds a new translator on a fixed location (country 49, city 069), lets the
 * case fill a rule set, passes the set to setRuleSet and compares the string that the case's run
 * produces. Translate turns a call's numbers into one line of text so that a whole translation
 * fits in one expected string. Separate tests cover the trace output controlled by the TRANSLATOR
 * level, the size bound that stops rules from growing a number without limit, when new rules and a
 * new location take effect, and reading the location from the telephony runtime.
 */
#include "service/records/number_translator.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/trace_log.h"
#include "telephony/locations.h"
#include "telephony/tapi_contract.h"
#include "tests/support/temp_root.h"

namespace {

// Short names for the call origins and states that decide which rules apply to a call.
constexpr std::int32_t kExternalIncoming = LINECALLORIGIN_EXTERNAL;
constexpr std::int32_t kOutgoing = LINECALLORIGIN_OUTBOUND;
constexpr std::int32_t kOffering = LINECALLSTATE_OFFERING;
constexpr std::int32_t kConnected = LINECALLSTATE_CONNECTED;
constexpr std::int32_t kDialing = LINECALLSTATE_DIALING;

// Passed to the translator as a function rather than as a value, so the translator calls it to
// obtain the location codes.
CLocationCodes Frankfurt() {
  return {"49", "069"};
}

// Appends a rule with default settings, which per the defaults test means every flag is false and
// every text is empty.
CTranslationRule& AddRule(CTranslationRuleSet& set) {
  return *set.TranslationRules.newElement();
}

// An incoming-external rule for callers that are not connected yet.
CTranslationRule& AddCallerRule(CTranslationRuleSet& set) {
  CTranslationRule& rule = AddRule(set);
  rule.Incoming.set(true);
  rule.Dialling.set(true);
  rule.External.set(true);
  rule.AffectCallerID.set(true);
  return rule;
}

// Translates a call and shows its numbers as "caller|called|connected|dial",
// followed by "|ignored" when the call was marked to be ignored.
std::string Translate(CNumberTranslator& translator, std::int32_t origin, std::int32_t state,
                      const std::string& caller, const std::string& called = "",
                      const std::string& connected = "") {
  // Origin and state together decide which rules apply, so the helper sets both before it sets the
  // numbers.
  CCallStateInfo call;
  call.Origin.set(origin);
  call.LineCallState.set(state);
  call.CallerID.set(caller);
  call.CalledID.set(called);
  call.ConnectedID.set(connected);
  translator.translateCall(call);
  // The fourth field is the number to make a call with; none of these cases sets it, so it shows
  // as empty.
  std::string shown = call.CallerID.get() + "|" + call.CalledID.get() + "|" + call.ConnectedID.get() + "|" +
                      call.MakeCallPhoneNumber.get();
  // A call to an ignored number, for example, reads "555|200|||ignored".
  return call.IgnoreCall.get() ? shown + "|ignored" : shown;
}

std::string Match(const std::string& text, const std::string& pattern) {
  return CNumberTranslator::matchWildcard(text, pattern) ? "match" : "no match";
}

// One translator scenario: setup fills the rule set, run uses the translator built from it, and
// the string it returns must equal expected.
struct TranslatorCase {
  const char* what;
  std::function<void(CTranslationRuleSet&)> setup;
  std::function<std::string(CNumberTranslator&)> run;
  std::string expected;
};

// Used for cases that depend only on the location codes or on no translator state at all.
void NoRules(CTranslationRuleSet&) {}

TEST(NumberTranslatorTest, TranslatesNumbersAsTheLineRulesSay) {
  const std::vector<TranslatorCase> cases = {
      // Number formats at a location with country code 49 and city code 069.
      {"short format drops country and city code", NoRules,
       [](CNumberTranslator& t) { return t.updateNumberFormat("00496912345", 1); }, "12345"},
      {"national format keeps the city code", NoRules,
       [](CNumberTranslator& t) { return t.updateNumberFormat("00496912345", 2); }, "06912345"},
      {"national format completes a local number", NoRules,
       [](CNumberTranslator& t) { return t.updateNumberFormat("12345", 2); }, "06912345"},
      {"supercanonical format of a national number", NoRules,
       [](CNumberTranslator& t) { return t.updateNumberFormat("06912345", 3); }, "+496912345"},
      {"supercanonical format of another city", NoRules,
       [](CNumberTranslator& t) { return t.updateNumberFormat("0301234", 3); }, "+49301234"},
      {"supercanonical format of a local number", NoRules,
       [](CNumberTranslator& t) { return t.updateNumberFormat("12345", 3); }, "+496912345"},
      {"international format with 00", NoRules,
       [](CNumberTranslator& t) { return t.updateNumberFormat("06912345", 4); }, "00496912345"},
      {"unknown format leaves the number", NoRules,
       [](CNumberTranslator& t) { return t.updateNumberFormat("06912345", 7); }, "06912345"},
      {"service codes keep their form", NoRules,
       [](CNumberTranslator& t) { return t.updateNumberFormat("*31#0691234", 3); }, "*31#0691234"},
      {"internal numbers keep their form", [](CTranslationRuleSet& s) { s.InternalNumberLength.set(3); },
       [](CNumberTranslator& t) { return t.updateNumberFormat("123", 3); }, "123"},

      // Preparing a number to dial.
      {"external number gets the access code",
       [](CTranslationRuleSet& s) {
         // With an internal length of 3, "123" counts as internal and is dialled unchanged, while
         // "1234567" is external and gets the access code "0".
         s.InternalNumberLength.set(3);
         s.DialAccessCode.set("0");
       },
       [](CNumberTranslator& t) { return t.translateDialNumber("1234567"); }, "01234567"},
      {"internal number is dialled as is",
       [](CTranslationRuleSet& s) {
         s.InternalNumberLength.set(3);
         s.DialAccessCode.set("0");
       },
       [](CNumberTranslator& t) { return t.translateDialNumber("123"); }, "123"},
      {"short international number counts as external",
       [](CTranslationRuleSet& s) {
         // "+4930" has only 5 characters, well under 10, yet it is treated as external: the "+"
         // becomes "00" and the access code comes in front, giving "0" + "004930".
         s.InternalNumberLength.set(10);
         s.DialAccessCode.set("0");
       },
       [](CNumberTranslator& t) { return t.translateDialNumber("+4930"); }, "0004930"},
      {"supercanonical dialling keeps + and adds no access code",
       [](CTranslationRuleSet& s) {
         // Dial format 3 turns "06912345" into "+496912345"; the expected result shows that the
         // access code is then left out.
         s.DialAccessCode.set("0");
         s.DialNumberFormat.set(3);
       },
       [](CNumberTranslator& t) { return t.translateDialNumber("06912345"); }, "+496912345"},
      {"dial rule rewrites the number to dial",
       [](CTranslationRuleSet& s) {
         // A rule that affects the number to make a call with is tested against ConditionCalledID:
         // "08001234" matches and loses one character, while "0301" fails the condition and stays
         // as it is.
         CTranslationRule& rule = AddRule(s);
         rule.AffectMakeCallNumber.set(true);
         rule.ConditionCalledID.set("0800*");
         rule.StartRemoveCount.set(1);
       },
       [](CNumberTranslator& t) {
         return t.translateDialNumber("08001234") + "," + t.translateDialNumber("0301");
       },
       "8001234,0301"},

      // Conditions and scope of a rule.
      {"0800 caller loses its prefix",
       [](CTranslationRuleSet& s) {
         // Removing 4 characters takes off exactly "0800"; "0301234567" fails the condition and
         // stays unchanged.
         CTranslationRule& rule = AddCallerRule(s);
         rule.ConditionCallerID.set("0800*");
         rule.StartRemoveCount.set(4);
       },
       [](CNumberTranslator& t) {
         return Translate(t, kExternalIncoming, kOffering, "08001234567") + "," +
                Translate(t, kExternalIncoming, kOffering, "0301234567");
       },
       "1234567|||,0301234567|||"},
      {"inverted 0800 condition rewrites all other callers",
       [](CTranslationRuleSet& s) {
         // Inverting the condition swaps the two outcomes: the 0800 number is kept and
         // "0301234567" loses its first 4 characters, leaving "234567".
         CTranslationRule& rule = AddCallerRule(s);
         rule.ConditionCallerID.set("0800*");
         rule.ConditionCallerID_Inverse.set(true);
         rule.StartRemoveCount.set(4);
       },
       [](CNumberTranslator& t) {
         return Translate(t, kExternalIncoming, kOffering, "08001234567") + "," +
                Translate(t, kExternalIncoming, kOffering, "0301234567");
       },
       "08001234567|||,234567|||"},
      {"rule for calls being set up leaves connected calls",
       [](CTranslationRuleSet& s) { AddCallerRule(s).StartRemoveCount.set(1); },
       [](CNumberTranslator& t) { return Translate(t, kExternalIncoming, kConnected, "0301"); }, "0301|||"},
      {"incoming rule leaves outgoing calls",
       [](CTranslationRuleSet& s) {
         // The rule is scoped to incoming calls, so the called number of an outgoing call in the
         // dialing state keeps its leading 0.
         CTranslationRule& rule = AddCallerRule(s);
         rule.AffectCalledID.set(true);
         rule.StartRemoveCount.set(1);
       },
       [](CNumberTranslator& t) { return Translate(t, kOutgoing, kDialing, "", "0301"); }, "|0301||"},
      {"external rule leaves internal calls",
       [](CTranslationRuleSet& s) {
         // An internal length of 4 makes "0301" internal, so the external rule skips it, while the
         // 5-character "03012" is external and loses its leading 0.
         s.InternalNumberLength.set(4);
         AddCallerRule(s).StartRemoveCount.set(1);
       },
       [](CNumberTranslator& t) {
         return Translate(t, kExternalIncoming, kOffering, "0301") + "," +
                Translate(t, kExternalIncoming, kOffering, "03012");
       },
       "0301|||,3012|||"},
      {"length limits of a rule",
       [](CTranslationRuleSet& s) {
         // The limits apply even though FixedLength keeps its default of false: "12" is too short
         // and "12345" too long, so only "1234" gets the 9.
         CTranslationRule& rule = AddCallerRule(s);
         rule.FixMinLength.set(3);
         rule.FixMaxLength.set(4);
         rule.StartAddString.set("9");
       },
       [](CNumberTranslator& t) {
         return Translate(t, kExternalIncoming, kOffering, "12") + "," +
                Translate(t, kExternalIncoming, kOffering, "1234") + "," +
                Translate(t, kExternalIncoming, kOffering, "12345");
       },
       "12|||,91234|||,12345|||"},

      // Wildcards.
      {"wildcards ignore letter case", NoRules,
       [](CNumberTranslator&) {
         // Matching ignores letter case, in the text and in the pattern alike.
         return Match("Abc", "a*") + "," + Match("abc", "A*") + "," + Match("aBC", "Ab?");
       },
       "match,match,match"},
      {"? needs a character", NoRules,
       [](CNumberTranslator&) {
         // "?" stands for exactly one character, so it fails on an empty string or when the text
         // ends before it.
         return Match("ab", "ab?") + "," + Match("", "?") + "," + Match("abc", "a?c");
       },
       "no match,no match,match"},
      {"* matches any run, the empty one too", NoRules,
       [](CNumberTranslator&) {
         // "*" matches any run of characters, including an empty one, but the pattern must cover
         // the whole text: "1234" does not end in 5 and "x0800" does not begin with 0800.
         return Match("", "*") + "," + Match("12345", "1*5") + "," + Match("1234", "1*5") + "," +
                Match("0800", "0800*") + "," + Match("x0800", "0800*");
       },
       "match,match,no match,match,no match"},

      // How a rule rewrites a number.
      {"start text only after a removal",
       [](CTranslationRuleSet& s) {
         // "991234" loses its leading "99" and then gets "0", giving "01234"; "1234" has nothing
         // to remove, so nothing is added.
         CTranslationRule& rule = AddRule(s);
         rule.StartRemoveString.set("99");
         rule.StartAddString.set("0");
         rule.StartAddStringOnlyIfCharRemoved.set(true);
       },
       [](CNumberTranslator& t) {
         const CTranslationRule& rule = t.ruleSet().TranslationRules.at(0);
         return t.applyRuleSettings(rule, "1234") + "," + t.applyRuleSettings(rule, "991234");
       },
       "1234,01234"},
      {"end removals, end text and replacement",
       [](CTranslationRuleSet& s) {
         CTranslationRule& rule = AddRule(s);
         // A semicolon separates the end strings: "1234599#" loses "#", then "99", gets "0"
         // appended and has its "1" doubled, giving "1123450"; "2345" has no match anywhere and is
         // left as it is.
         rule.EndRemoveString.set("#;99");
         rule.EndAddString.set("0");
         rule.EndAddStringOnlyIfCharRemoved.set(true);
         rule.SearchFor.set("1");
         rule.ReplayWith.set("11");
       },
       [](CNumberTranslator& t) {
         const CTranslationRule& rule = t.ruleSet().TranslationRules.at(0);
         return t.applyRuleSettings(rule, "1234599#") + "," + t.applyRuleSettings(rule, "2345");
       },
       "1123450,2345"},
      {"remove until and remove from",
       [](CTranslationRuleSet& s) {
         CTranslationRule& rule = AddRule(s);
         // Everything before the first "49" is removed and "49" stays; everything from "#" onward
         // is removed, so "0049123#77" becomes "49123".
         rule.StartRemoveUntilString.set("49");
         rule.EndRemoveFromString.set("#");
       },
       [](CNumberTranslator& t) {
         return t.applyRuleSettings(t.ruleSet().TranslationRules.at(0), "0049123#77");
       },
       "49123"},
      {"counts beyond the length empty the number",
       [](CTranslationRuleSet& s) { AddRule(s).StartRemoveCount.set(20); },
       [](CNumberTranslator& t) {
         return "[" + t.applyRuleSettings(t.ruleSet().TranslationRules.at(0), "123") + "]";
       },
       "[]"},
      {"letters and blanks are dropped", [](CTranslationRuleSet& s) { AddCallerRule(s); },
       [](CNumberTranslator& t) { return Translate(t, kExternalIncoming, kOffering, "+49 (69) 12-ab#*"); },
       "+496912#*|||"},

      // The rule list.
      {"stop after a rule that changed a number",
       [](CTranslationRuleSet& s) {
         // The first rule adds "1" and, because it changed the number, its stop flag keeps the
         // second rule from adding "2".
         CTranslationRule& first = AddCallerRule(s);
         first.StartAddString.set("1");
         first.StopAfterThisRule.set(true);
         AddCallerRule(s).StartAddString.set("2");
       },
       [](CNumberTranslator& t) { return Translate(t, kExternalIncoming, kOffering, "555"); }, "1555|||"},
      {"stop flag of a rule that changed nothing",
       [](CTranslationRuleSet& s) {
         // "555" fails the first rule's condition "9*", so its stop flag has no effect and the
         // second rule adds "2".
         CTranslationRule& first = AddCallerRule(s);
         first.ConditionCallerID.set("9*");
         first.StartAddString.set("1");
         first.StopAfterThisRule.set(true);
         AddCallerRule(s).StartAddString.set("2");
       },
       [](CNumberTranslator& t) { return Translate(t, kExternalIncoming, kOffering, "555"); }, "2555|||"},
      {"access codes by connection state",
       [](CTranslationRuleSet& s) {
         // While the call is offered, "0912345" loses "0" and then "9"; once it is connected, only
         // "8" is removed, so "8912345" keeps its 9. The connected number loses its "7" in both
         // states.
         s.RemoveAccessCode_IncomingConnecting.set("0;9");
         s.RemoveAccessCode_IncomingConnected.set("8");
         s.RemoveAccessCode_IncomingConnectedID.set("7");
       },
       [](CNumberTranslator& t) {
         return Translate(t, kExternalIncoming, kOffering, "0912345", "", "712") + "," +
                Translate(t, kExternalIncoming, kConnected, "0912345", "", "712") + "," +
                Translate(t, kExternalIncoming, kConnected, "8912345");
       },
       "12345||12|,0912345||12|,912345|||"},
      {"incoming format applies after the rules",
       [](CTranslationRuleSet& s) {
         // The rule removes the leading 0 of "00301234", and the incoming format 3 then turns
         // "0301234" into "+49301234".
         s.IncomingNumberFormat.set(3);
         AddCallerRule(s).StartRemoveString.set("0");
       },
       [](CNumberTranslator& t) { return Translate(t, kExternalIncoming, kOffering, "00301234"); },
       "+49301234|||"},

      // Ignored calls.
      {"offered call to an ignored number",
       [](CTranslationRuleSet& s) { AddRule(s).IgnoreCalledIDs.set(" 100 , 200 ,"); },
       [](CNumberTranslator& t) {
         return Translate(t, kExternalIncoming, kOffering, "555", "200") + "," +
                Translate(t, kExternalIncoming, kOffering, "555", "100") + "," +
                Translate(t, kExternalIncoming, kOffering, "555", "300") + "," +
                Translate(t, kExternalIncoming, kOffering, "555", "");
       },
       "555|200|||ignored,555|100|||ignored,555|300||,555|||"},
      {"call first seen connected is not ignored",
       [](CTranslationRuleSet& s) { AddRule(s).IgnoreCalledIDs.set("200"); },
       [](CNumberTranslator& t) { return Translate(t, kExternalIncoming, kConnected, "555", "200"); },
       "555|200||"},

      // Placeholders from the location.
      {"city code placeholder without its leading zero",
       [](CTranslationRuleSet& s) { AddCallerRule(s).StartAddString.set("0{citycode}"); },
       [](CNumberTranslator& t) { return Translate(t, kExternalIncoming, kOffering, "12345"); },
       "06912345|||"},
      {"country code placeholder in a condition",
       [](CTranslationRuleSet& s) {
         // Both placeholders become "+49": "+4930123" matches, loses "+49" and gets "0", while
         // "+4130123" fails the condition.
         CTranslationRule& rule = AddCallerRule(s);
         rule.ConditionCallerID.set("+{countrycode}*");
         rule.StartRemoveString.set("+{countrycode}");
         rule.StartAddString.set("0");
       },
       [](CNumberTranslator& t) {
         return Translate(t, kExternalIncoming, kOffering, "+4930123") + "," +
                Translate(t, kExternalIncoming, kOffering, "+4130123");
       },
       "030123|||,+4130123|||"},
      {"placeholders leave the stored rule alone",
       [](CTranslationRuleSet& s) { AddCallerRule(s).StartAddString.set("{countrycode}"); },
       [](CNumberTranslator& t) {
         Translate(t, kExternalIncoming, kOffering, "1");
         return t.ruleSet().TranslationRules.at(0).StartAddString.get();
       },
       "{countrycode}"},
  };

  for (const TranslatorCase& c : cases) {
    // A new translator and a new set for every case keep rules from one case out of the next.
    CNumberTranslator translator(Frankfurt);
    CTranslationRuleSet set;
    c.setup(set);
    translator.setRuleSet(set);
    EXPECT_EQ(c.run(translator), c.expected) << c.what;
  }
}

TEST(NumberTranslatorTest, SettingARuleSetReplacesTheRulesInsteadOfAddingThem) {
  CTranslationRuleSet set;
  AddRule(set).RuleName.set("only");
  CNumberTranslator translator(Frankfurt);
  // Passing the same set twice must leave one rule, not two.
  translator.setRuleSet(set);
  translator.setRuleSet(set);
  EXPECT_EQ(translator.ruleSet().TranslationRules.size(), 1u);
}

// What a translation writes to the trace (standard output) with the
// translator level on or off.
std::string TraceOf(bool on, const std::function<void()>& run) {
  // Switches the level off again afterwards, so a failing expectation in run cannot leave later
  // tests writing trace output.
  SetTraceLevel(TRANSLATOR, on);
  ::testing::internal::CaptureStdout();
  run();
  std::string written = ::testing::internal::GetCapturedStdout();
  SetTraceLevel(TRANSLATOR, false);
  return written;
}

// The translator's trace is how an operator follows a rule set.
TEST(NumberTranslatorTest, TracesEachRuleOnlyWhenTheTranslatorLevelIsOn) {
  CTranslationRuleSet set;
  CTranslationRule& stopping = AddCallerRule(set);
  stopping.RuleName.set("strip 0800");
  stopping.ConditionCallerID.set("0800*");
  stopping.StartRemoveCount.set(4);
  stopping.StopAfterThisRule.set(true);
  AddCallerRule(set).RuleName.set("second");
  CNumberTranslator translator(Frankfurt);
  translator.setRuleSet(set);
  // Builds the callable that TraceOf runs; the caller pointer refers to a string literal, which
  // outlives the returned lambda.
  auto translate = [&translator](const char* caller) {
    return [&translator, caller] { Translate(translator, kExternalIncoming, kOffering, caller); };
  };

  // With the level off, a full translation writes nothing at all.
  EXPECT_EQ(TraceOf(false, translate("08001234567")), "");

  std::string stopped = TraceOf(true, translate("08001234567"));
  for (const char* line :
       {"CNumberTranslator::translateCall()", "---> RuleName: strip 0800",
        "ConditionCallerID: 0800* : match: 1", "Rule accepted",
        "Pre-State: CallerID: 08001234567, CalledID: , ConnectedID: ",
        "Rule result: CallerID: 1234567, CalledID: , ConnectedID: ", "Break-Flag set! Aborting Rule-Set!",
        "CNumberTranslator::translateCall(): done"}) {
    EXPECT_NE(stopped.find(line), std::string::npos) << line << "\n" << stopped;
  }
  // The stop flag on the matching first rule keeps the second rule from being traced.
  EXPECT_EQ(stopped.find("RuleName: second"), std::string::npos) << stopped;

  // "0301234" fails the first rule's condition, so the trace reports that the rule did not match
  // and goes on to the second rule.
  std::string passed = TraceOf(true, translate("0301234"));
  EXPECT_NE(passed.find("CNumberTranslator::translateSingleRule(): Rule don't macht"), std::string::npos)
      << passed;
  EXPECT_NE(passed.find("---> RuleName: second"), std::string::npos) << passed;
}

// Rules that grow a number without end, as a client may send them: the
// translation stops at the bound with the last number within it, says which
// rule stopped it, and applies no later rule.
TEST(NumberTranslatorTest, RunawayRulesStopAtTheNumberBound) {
  // A one-megabyte number and a placeholder text at least as long, each far larger than any bound
  // a number may reach.
  const std::string huge(1024 * 1024, '7');
  std::string placeholders;
  while (placeholders.size() < huge.size()) placeholders += "{countrycode}";

  struct Runaway {
    const char* what;
    std::function<void(CTranslationRule&, int)> grow;  // rule i of 22
    std::string expected;                              // the caller number afterwards
    const char* stoppedBy;
  };
  const std::vector<Runaway> cases = {
      {"each rule doubles the number",
       [](CTranslationRule& rule, int) {
         rule.SearchFor.set("1");
         rule.ReplayWith.set("11");
       },
       std::string(512, '1'), "\"grow 9\""},
      {"a megabyte of placeholders to add",
       [&placeholders](CTranslationRule& rule, int i) {
         if (i == 1) rule.StartAddString.set(placeholders);
       },
       "1", "\"grow 1\""},
      {"a megabyte replacing each digit",
       [&huge](CTranslationRule& rule, int i) {
         if (i == 0) rule.EndAddString.set("23");
         if (i == 2) rule.SearchFor.set("2");
         if (i == 2) rule.ReplayWith.set(huge);
       },
       "123", "\"grow 2\""},
  };
  for (const Runaway& c : cases) {
    CTranslationRuleSet set;
    for (int i = 0; i < 22; ++i) {
      CTranslationRule& rule = AddCallerRule(set);
      rule.RuleName.set("grow " + std::to_string(i));
      rule.FixMaxLength.set(100000);  // no length condition holds it back
      c.grow(rule, i);
    }
    AddCallerRule(set).StartAddString.set("9");  // after the runaway rules: never reached
    CNumberTranslator translator(Frankfurt);
    translator.setRuleSet(set);
    // The trace level is off here, yet the expectation below still finds the stopping rule's name
    // in the output, so the stop message is written regardless of the translator level.
    const std::string trace = TraceOf(false, [&] {
      EXPECT_EQ(Translate(translator, kExternalIncoming, kOffering, "1"), c.expected + "|||") << c.what;
    });
    EXPECT_NE(trace.find(c.stoppedBy), std::string::npos) << c.what << "\n" << trace;
  }

  // The number to dial is bounded the same way.
  CTranslationRuleSet set;
  // The same 22 doubling rules applied to the number to dial also end at 512 ones.
  for (int i = 0; i < 22; ++i) {
    CTranslationRule& rule = AddRule(set);
    rule.AffectMakeCallNumber.set(true);
    rule.FixMaxLength.set(100000);
    rule.SearchFor.set("1");
    rule.ReplayWith.set("11");
  }
  CNumberTranslator translator(Frankfurt);
  translator.setRuleSet(set);
  EXPECT_EQ(translator.translateDialNumber("1"), std::string(512, '1'));
}

// The rules are read once per rule set and location: a new rule set and a
// new location both take effect at the next translation.
TEST(NumberTranslatorTest, NewRulesAndANewLocationApplyAtTheNextTranslation) {
  CLocationCodes location{"49", "069"};
  // The lambda captures location by reference, so reassigning it changes what the translator reads
  // on its next call.
  CNumberTranslator translator([&location] { return location; });
  CTranslationRuleSet set;
  AddCallerRule(set).StartAddString.set("+{countrycode}{citycode}");
  translator.setRuleSet(set);
  // "+{countrycode}{citycode}" becomes "+49" followed by "69", so "123" turns into "+4969123".
  EXPECT_EQ(Translate(translator, kExternalIncoming, kOffering, "123"), "+4969123|||");

  location = {"41", "044"};
  // The rules are unchanged, but the new location gives "+41" followed by "44".
  EXPECT_EQ(Translate(translator, kExternalIncoming, kOffering, "123"), "+4144123|||");

  set.TranslationRules.at(0).StartAddString.set("0{citycode}");
  EXPECT_EQ(Translate(translator, kExternalIncoming, kOffering, "123"), "+4144123|||")
      << "the translator keeps its own copy";
  // The changed set applies only once it is passed again: "0{citycode}" now gives "044123".
  translator.setRuleSet(set);
  EXPECT_EQ(Translate(translator, kExternalIncoming, kOffering, "123"), "044123|||");

  // An empty rule set leaves the number exactly as it arrived.
  translator.setRuleSet(CTranslationRuleSet());
  EXPECT_EQ(Translate(translator, kExternalIncoming, kOffering, "123"), "123|||");
}

class TapiLocationTest : public testsupport::SystemRootTest {};

TEST_F(TapiLocationTest, CodesComeFromTheRuntimesCurrentLocation) {
  DWORD id = 0;
  // AddLocation returns 0 on success and writes the new location's id to id, which then becomes
  // the current location.
  ASSERT_EQ(telephony::AddLocation("Office", "49", "069", &id), 0);
  ASSERT_EQ(telephony::SetCurrentLocation(id), 0);

  CLocationCodes codes = CurrentTapiLocation();
  EXPECT_EQ(codes.countryCode, "49");
  EXPECT_EQ(codes.cityCode, "069");

  CNumberTranslator translator;  // reads the runtime's location
  // With the runtime location set to 49 and 069, format 1 strips "0049" and "69" just as with the
  // fixed Frankfurt codes.
  EXPECT_EQ(translator.updateNumberFormat("00496912345", 1), "12345");
}

}  // namespace
