/*
 * Checks that each service record serializes to XML with its members in a fixed order and with
 * their default values, that nested configuration records survive a round trip, and that
 * enumerated members convert between numeric codes and names. A table of RecordCase rows gives
 * each record type a factory, from Make<T>, and its expected member list. One loop serializes
 * every record and compares its direct Member children, as extracted by TopLevelMembers, against
 * that list. The enumerated tests check known values in both directions and the fallback each type
 * uses for unknown codes or names.
 */
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "service/records/address_settings.h"
#include "service/records/call_action_info.h"
#include "service/records/call_action_result_info.h"
#include "service/records/call_state_info.h"
#include "service/records/client_request_info.h"
#include "service/records/keep_alive_request_info.h"
#include "service/records/keep_alive_response_info.h"
#include "service/records/server_configuration.h"
#include "service/records/translation_rule.h"
#include "service/records/translation_rule_set.h"
#include "service/records/user_state_info.h"

namespace {

// The Name attributes of the Member elements directly inside the root, in
// document order, as "Name=Value".
std::vector<std::string> TopLevelMembers(const std::string& xml) {
  // Stays empty when parsing fails, so the caller's comparison also fails, while ADD_FAILURE
  // reports the unparsable text.
  std::vector<std::string> members;
  tinyxml2::XMLDocument document;
  if (document.Parse(xml.c_str()) != tinyxml2::XML_SUCCESS) {
    ADD_FAILURE() << "not well-formed: " << xml;
    return members;
  }
  // Only Member elements that are direct children of the root are visited, so members of nested
  // Class or Collection elements never show up in the list.
  for (const tinyxml2::XMLElement* member = document.RootElement()->FirstChildElement("Member");
       member != nullptr; member = member->NextSiblingElement("Member")) {
    // An empty element has no text, so null is turned into an empty string and an empty member
    // reads as "Name=".
    const char* text = member->GetText();
    members.push_back(std::string(member->Attribute("Name")) + "=" + (text != nullptr ? text : ""));
  }
  return members;
}

// One row per record type: the name it must report, a factory for a default instance, and its
// expected top-level members.
struct RecordCase {
  const char* className;
  // A plain function pointer lets a single table hold factories for unrelated record types, all
  // behind the Serializable base.
  std::unique_ptr<xmls::Serializable> (*make)();
  std::vector<std::string> members;  // Name=default, in order
};

// Default-constructs T and hands it back as a Serializable, so every row builds its record the
// same way.
template <typename T>
std::unique_ptr<xmls::Serializable> Make() {
  return std::make_unique<T>();
}

TEST(ServiceMessagesTest, EveryRecordWritesItsMembersInOrderWithTheirDefaults) {
  const std::vector<RecordCase> cases = {
      {"CCallActionInfo",
       Make<CCallActionInfo>,
       {"CallID=", "RequestID=0", "CallAction=CALLACTION_VOID", "PhoneNumber=", "GroupID="}},
      {"CClientRequestInfo",
       Make<CClientRequestInfo>,
       {"RequestID=0", "Param1=", "ClientRequest=REQUEST_VOID"}},
      {"CCallStateInfo",
       Make<CCallStateInfo>,
       {"Origin=0",
        "Reason=0",
        "LineCallState=LINECALLSTATE_UNKNOWN",
        "LineCallStateMode=0",
        "AddressID=0",
        "AddressName=",
        "CallID=",
        "CallerID=",
        "CallerIDName=",
        "CalledID=",
        "CalledIDName=",
        "ConnectedID=",
        "ConnectedIDName=",
        "RedirectionID=",
        "RedirectionIDName=",
        "RedirectingID=",
        "RedirectingIDName=",
        "MakeCallPhoneNumber=",
        "CallFeature_Accept=false",
        "CallFeature_Answer=false",
        "CallFeature_Drop=false",
        "CallFeature_Hold=false",
        "CallFeature_Unhold=false",
        "IgnoreCall=false"}},
      {"CCallActionResultInfo",
       Make<CCallActionResultInfo>,
       {"AddressID=0", "AddressName=", "CallID=", "RequestID=0", "CallActionResult=0", "Error=0"}},
      {"CKeepAliveRequestInfo", Make<CKeepAliveRequestInfo>, {}},
      {"CKeepAliveResponseInfo", Make<CKeepAliveResponseInfo>, {}},
      {"CUserStateInfo", Make<CUserStateInfo>, {"TAC=", "DisplayName=", "UserStateString="}},
      {"CServerConfiguration",
       Make<CServerConfiguration>,
       {"StandbyDetection=true", "DefaultAddressName=", "TapiLayerStartDelay=0",
        "SocketBindingAddress=0.0.0.0", "SocketBindingPort=2000"}},
      {"CAddressSettings",
       Make<CAddressSettings>,
       {"AddressCurrentlyInstalled=false", "AddressName=", "LineOpen=false", "LineActive=true",
        "LineOwner=true", "LineMonitor=true", "TAPIAddressIDInfo="}},
      {"CTranslationRuleSet",
       Make<CTranslationRuleSet>,
       {"InternalNumberLength=0", "DialNumberFormat=0", "DialTranslatePlusChar=false",
        "IncomingNumberFormat=0", "OutgoingNumberFormat=0",
        "DialAccessCode=", "RemoveAccessCode_IncomingConnecting=", "RemoveAccessCode_IncomingConnected=",
        "RemoveAccessCode_IncomingConnectedID=", "RemoveAccessCode_OutgoingConnecting=",
        "RemoveAccessCode_OutgoingConnected=", "RemoveAccessCode_OutgoingConnectedID=",
        "SmartRoutingNumbers="}},
      {"CTranslationRule",
       Make<CTranslationRule>,
       {"RuleName=",
        "AffectCallerID=false",
        "AffectCalledID=false",
        "AffectConnectedID=false",
        "Incoming=false",
        "Outgoing=false",
        "Dialling=false",
        "Connected=false",
        "AffectMakeCallNumber=false",
        "External=false",
        "Internal=false",
        "FixedLength=false",
        "FixMinLength=0",
        "FixMaxLength=0",
        "ConditionCallerID=",
        "ConditionCalledID=",
        "ConditionConnectedID=",
        "ConditionCallerID_Inverse=false",
        "ConditionCalledID_Inverse=false",
        "ConditionConnectedID_Inverse=false",
        "StartRemoveMode=false",
        "StartRemoveString=",
        "StartRemoveCount=0",
        "StartRemoveUntilString=",
        "StartAddString=",
        "StartAddStringOnlyIfCharRemoved=false",
        "EndRemoveMode=false",
        "EndRemoveString=",
        "EndRemoveCount=0",
        "EndRemoveFromString=",
        "EndAddString=",
        "EndAddStringOnlyIfCharRemoved=false",
        "SearchFor=",
        "ReplayWith=",
        "IgnoreCalledIDs=",
        "StopAfterThisRule=false"}},
  };
  // Each row runs on a fresh default record, so the expected values are exactly the defaults.
  for (const RecordCase& c : cases) {
    // Labels every failure inside this iteration with the record's class name.
    SCOPED_TRACE(c.className);
    std::unique_ptr<xmls::Serializable> record = c.make();
    std::string xml = record->toXML();
    EXPECT_EQ(record->getClassName(), c.className);
    // The class name read back from the XML must match the name the object reports, because a
    // receiver identifies a record by that name alone.
    EXPECT_EQ(xmls::Serializable::getXMLClassName(xml), c.className);
    // The XML is printed on a mismatch so the actual order and values can be seen.
    EXPECT_EQ(TopLevelMembers(xml), c.members) << xml;
  }
}

TEST(ServiceMessagesTest, MemberlessRecordIsTheRootWithItsTypeOnly) {
  std::string xml = CKeepAliveResponseInfo().toXML();
  // A record with no members must not emit a single Member element.
  EXPECT_EQ(xml.find("<Member"), std::string::npos);
  // The last occurrence of the closing root tag has to sit exactly at the end, newline included;
  // for a 60-character output the 21-character suffix must start at position 39.
  EXPECT_EQ(xml.rfind("</SerializableClass>\n"), xml.size() - std::string("</SerializableClass>\n").size());
}

TEST(ServiceMessagesTest, BearerModeIsKeptButNeverSent) {
  CCallStateInfo state;
  // BearerMode holds the value 7 here, yet the serialized text must not contain its name at all.
  state.BearerMode.set(7);
  EXPECT_EQ(state.toXML().find("BearerMode"), std::string::npos);
}

TEST(ServiceMessagesTest, ConfigurationNestsLinesRuleSetsAndRules) {
  CServerConfiguration configuration;
  // registerAddress gives back a reference to the newly registered line, so the rule is added to
  // the configuration itself rather than to a copy.
  CAddressSettings& line = configuration.registerAddress("Line 1");
  line.TranslationRuleSet.TranslationRules.newElement()->RuleName.set("strip");
  std::string xml = configuration.toXML();

  std::vector<std::string> order;
  // Captures the opening tag of each Class or Collection with its optional Name and Type
  // attributes; the \s* can swallow a trailing blank, which the next line removes so the strings
  // compare exactly.
  static const std::regex element(R"re(<(Collection|Class) (Name="[^"]*")?\s*(Type="[^"]*")?)re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it) {
    order.push_back(std::regex_replace(it->str(), std::regex(R"(\s+$)"), ""));
  }
  // The expected order shows the nesting: the address collection holds an unnamed
  // CAddressSettings, whose named TranslationRuleSet holds the TranslationRules collection with
  // one rule.
  EXPECT_EQ(order, (std::vector<std::string>{
                       R"(<Collection Name="TAPIAddresses")",
                       R"(<Class Type="CAddressSettings")",
                       R"(<Class Name="TranslationRuleSet" Type="CTranslationRuleSet")",
                       R"(<Collection Name="TranslationRules")",
                       R"(<Class Type="CTranslationRule")",
                   }))
      << xml;

  CServerConfiguration read;
  // Reading the XML into a fresh configuration must rebuild the line by its name, together with
  // its nested rule.
  ASSERT_TRUE(read.fromXML(xml));
  // getAddress returns null for an unknown name, so this assertion stops the test before the next
  // line dereferences it.
  ASSERT_NE(read.getAddress("Line 1"), nullptr);
  EXPECT_EQ(read.getAddress("Line 1")->TranslationRuleSet.TranslationRules.at(0).RuleName.get(), "strip");
}

TEST(EnumeratedMembersTest, CodesAndNamesConvertBothWaysAndUnknownsFallBack) {
  struct Case {
    const char* what;
    std::int32_t setCode;
    const char* expectedText;
  };
  // The same object is reused for every row, so each set() overwrites the previous code.
  CCallAction action;
  for (const Case& c : std::vector<Case>{{"hold", 5, "CALLACTION_HOLD"},
                                         {"close", 90, "CALLACTION_CLOSECALL"},
                                         {"update", 99, "CALLACTION_UPDATECALLSTATEINFO"},
                                         {"unknown code", 8, "CALLACTION_VOID"}}) {
    // Code 8 has no name in the action table and falls back to CALLACTION_VOID.
    action.set(c.setCode);
    EXPECT_EQ(action.getText(), c.expectedText) << c.what;
  }
  CCallState state;
  // Only single-bit codes that appear in the table have names; zero, a combination such as 0x3 and
  // a bit above the table all report LINECALLSTATE_UNKNOWN.
  for (const Case& c : std::vector<Case>{{"disconnected", 0x4000, "LINECALLSTATE_DISCONNECTED"},
                                         {"idle", 0x1, "LINECALLSTATE_IDLE"},
                                         {"above the table", 0x10000, "LINECALLSTATE_UNKNOWN"},
                                         {"two bits", 0x3, "LINECALLSTATE_UNKNOWN"},
                                         {"zero", 0, "LINECALLSTATE_UNKNOWN"}}) {
    state.set(c.setCode);
    EXPECT_EQ(state.getText(), c.expectedText) << c.what;
  }
  CClientRequest request;
  request.set(4);
  EXPECT_EQ(request.getText(), "REQUEST_TAPIRESTART");
  // A negative code also falls back to REQUEST_VOID.
  request.set(-1);
  EXPECT_EQ(request.getText(), "REQUEST_VOID");
}

TEST(EnumeratedMembersTest, ReceivedNamesGiveTheirCodeAndUnknownNamesGiveZero) {
  // Serializes a default action record, puts the given name in place of its default action text
  // and parses it back, so names are tested on the receiving path.
  auto actionOf = [](const std::string& name) {
    CCallActionInfo sent;
    std::string xml = sent.toXML();
    // 15 is the length of "CALLACTION_VOID", so exactly that text is replaced and nothing else.
    xml.replace(xml.find("CALLACTION_VOID"), 15, name);
    CCallActionInfo received;
    // Parsing succeeds even for an unknown name; only the member's value falls back to 0.
    EXPECT_TRUE(received.fromXML(xml));
    return received.CallAction.get();
  };
  EXPECT_EQ(actionOf("CALLACTION_HOLD"), 5);
  EXPECT_EQ(actionOf("CALLACTION_PICKUP"), 7);
  EXPECT_EQ(actionOf("callaction_hold"), 0);  // names are case-sensitive
  EXPECT_EQ(actionOf("CALLACTION_FLY"), 0);

  CCallStateInfo state;
  // setText with an unknown name stores 0, not the LINECALLSTATE_UNKNOWN code that serves as the
  // default.
  state.LineCallState.setText("LINECALLSTATE_BOGUS");
  EXPECT_EQ(state.LineCallState.get(), 0);  // not the default 0x8000
  state.LineCallState.setText("LINECALLSTATE_OFFERING");
  EXPECT_EQ(state.LineCallState.get(), 0x2);

  CClientRequestInfo request;
  // setText maps a known name straight to its code, here 2.
  request.ClientRequest.setText("REQUEST_SETDEFAULTADDRESS");
  EXPECT_EQ(request.ClientRequest.get(), 2);
}

}  // namespace
