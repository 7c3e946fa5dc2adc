// The TAPI layer on an Android line end to end: quorvanta.tsp in the
// telephony runtime of this process, its WiFi line talking to the phone
// simulator, and a test line of the test provider before it, so the
// Android line is chosen by its name and not for being the first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/wifi_line_fixture.h"
#include "recording_message_dispatcher.h"
#include "service/tapi/tapi_layer.h"
#include "support/trace_capture.h"

namespace {

using namespace std::chrono_literals;
using Layer = CTapiLayerImpl<ITapiMessageDispatcher>;
using Reports = RecordingMessageDispatcher::Reports;

// The name starts with "Zentavrix Quorvanta - ", the prefix by which the outgoing line choice
// recognizes an Android line.
const std::string kAndroidLine = std::string("Zentavrix Quorvanta - ") + wifiline::kLineName;

class AndroidLineLayerTest : public wifiline::WifiLineTest {
 protected:
  void SetUp() override {
    DWORD id = 0;
    ASSERT_EQ(lineAddProvider("test_provider_unhold.tsp", nullptr, &id), 0);
    WifiLineTest::SetUp();
  }
  void TearDown() override {
    // The layer is shut down before the base fixture tears down its phone and runtime.
    if (m_layer) m_layer->Shutdown();
    WifiLineTest::TearDown();
  }

  // Starts the phone and the layer; the Android line's rules are set by `rules`.
  void Start(const std::function<void(CTranslationRuleSet&)>& rules) {
    // The contact name given to the phone is what the connected outgoing call is later expected to
    // report as ConnectedIDName.
    StartPhone({"--contact", "Bert Beispiel"});
    {
      auto lock = m_store.lock();
      // The Android line's settings are edited under the store lock and saved before the layer is
      // built, so the layer starts with these rules.
      CAddressSettings& line = m_store.configuration().registerAddress(kAndroidLine);
      line.AddressName.set(kAndroidLine);
      rules(line.TranslationRuleSet);
    }
    ASSERT_TRUE(m_store.SaveConfiguration());
    m_layer = std::make_unique<Layer>(&m_dispatcher, m_store);
    ASSERT_TRUE(m_layer->StartServer());
    // Two lines: the test provider's at index 0 and the Android line at index 1.
    ASSERT_EQ(m_layer->getAddresses().size(), 2u);
    ASSERT_EQ(m_layer->getAddresses()[1]->getName(), kAndroidLine);
    // Waiting until the phone is asked for its call state keeps the tests from acting before the
    // Android line is talking to the phone.
    ASSERT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "REQUESTCALLSTATE"})", 5s).empty());
  }

  // Actions go through the layer's AddCallAction, as a client's would, rather than straight to an
  // address.
  void Queue(const std::string& callId, int code, int requestId, const std::string& number = "") {
    auto* action = new CCallActionInfo;
    action->CallID.set(callId);
    action->CallAction.set(code);
    action->RequestID.set(requestId);
    action->PhoneNumber.set(number);
    m_layer->AddCallAction(action);
  }

  // The states reported for `callId`, repeats of the same state taken as one.
  std::vector<std::string> StatesOf(const std::string& callId) {
    // Reads a Snapshot because reports arrive on the layer's thread. For example, CONNECTED,
    // CONNECTED, IDLE becomes CONNECTED, IDLE.
    std::vector<std::string> states;
    for (const CCallStateInfo& state : m_dispatcher.Snapshot().states) {
      if (state.CallID.get() != callId) continue;
      if (states.empty() || states.back() != state.LineCallState.getText()) {
        states.push_back(state.LineCallState.getText());
      }
    }
    return states;
  }

  bool WaitForState(const std::string& callId, const std::string& state) {
    // Matches the state anywhere in the reports, not only in the latest one.
    return m_dispatcher.WaitUntil([&](const Reports& r) {
      for (const CCallStateInfo& s : r.states) {
        if (s.CallID.get() == callId && s.LineCallState.getText() == state) return true;
      }
      return false;
    });
  }

  CServerConfigurationStore m_store;
  RecordingMessageDispatcher m_dispatcher;
  std::unique_ptr<Layer> m_layer;
};

TEST_F(AndroidLineLayerTest, OutgoingCallWithoutDefaultLineGoesToTheAndroidLineWithItsDialRules) {
  testsupport::TraceCapture trace;
  // With an internal number length of 3 and access code "9", the seven-digit 5550100 counts as
  // external and is dialled as 95550100, which the DESTINATIONADDRESS check below expects.
  Start([](CTranslationRuleSet& rules) {
    rules.InternalNumberLength.set(3);
    rules.DialAccessCode.set("9");
  });
  // A default name that matches no line leaves the Android line to be chosen by its name prefix,
  // even though the test line comes first.
  m_store.setDefaultAddressName("No line has this name");

  Queue("outgoing", CCallAction::CALLACTION_MAKECALL, 71, "5550100");
  ASSERT_TRUE(WaitForState("outgoing", "LINECALLSTATE_CONNECTED"));
  EXPECT_TRUE(trace.Contains("Quorvanta address found: " + kAndroidLine));
  EXPECT_FALSE(m_phone.WaitForLine(R"("DESTINATIONADDRESS": "95550100")", 5s).empty());
  // The result may arrive after the connected state, so it is waited for on its own.
  ASSERT_TRUE(m_dispatcher.WaitUntil([](const Reports& r) { return !r.results.empty(); }));
  const Reports reports = m_dispatcher.Snapshot();
  const CCallActionResultInfo& result = reports.results.front();
  EXPECT_EQ(result.RequestID.get(), 71);
  EXPECT_EQ(result.Error.get(), 0);
  EXPECT_EQ(result.AddressName.get(), kAndroidLine);

  Queue("outgoing", CCallAction::CALLACTION_DROP, 72);
  ASSERT_TRUE(WaitForState("outgoing", "LINECALLSTATE_IDLE"));
  const std::vector<std::string> states = StatesOf("outgoing");
  // Only the first, second-to-last and last states are fixed; any states in between are allowed.
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states.front(), "LINECALLSTATE_DIALING");
  EXPECT_EQ(states[states.size() - 2], "LINECALLSTATE_CONNECTED");
  EXPECT_EQ(states.back(), "LINECALLSTATE_IDLE");
  // Every connected report must carry the phone's contact name.
  for (const CCallStateInfo& state : m_dispatcher.Snapshot().states) {
    if (state.CallID.get() == "outgoing" && state.LineCallState.getText() == "LINECALLSTATE_CONNECTED") {
      EXPECT_EQ(state.ConnectedIDName.get(), "Bert Beispiel");
    }
  }
}

TEST_F(AndroidLineLayerTest, IncomingCallFromThePhoneIsOfferedWithTheTranslatedCallerAnsweredAndEnded) {
  Start([](CTranslationRuleSet& rules) {
    // An incoming, dialling, external rule that affects the caller ID and adds "9" at the start
    // turns the phone's caller 0301234 into 90301234.
    CTranslationRule& rule = *rules.TranslationRules.newElement();
    rule.Incoming.set(true);
    rule.Dialling.set(true);
    rule.External.set(true);
    rule.AffectCallerID.set(true);
    rule.StartAddString.set("9");
  });

  m_phone.Command("ring 0301234 Anna Beispiel");
  std::string callId;
  // The call id is taken from the first offering report, since the layer makes it, not the test.
  ASSERT_TRUE(m_dispatcher.WaitUntil([&](const Reports& r) {
    for (const CCallStateInfo& s : r.states) {
      if (s.LineCallState.getText() == "LINECALLSTATE_OFFERING") {
        callId = s.CallID.get();
        EXPECT_EQ(s.AddressName.get(), kAndroidLine);
        EXPECT_EQ(s.CallerID.get(), "90301234") << "the caller as the line's rules give it";
        EXPECT_EQ(s.CallerIDName.get(), "Anna Beispiel");
        EXPECT_TRUE(s.CallFeature_Answer.get());
        return true;
      }
    }
    return false;
  }));

  Queue(callId, CCallAction::CALLACTION_ANSWER, 81);
  ASSERT_TRUE(WaitForState(callId, "LINECALLSTATE_CONNECTED"));
  // The call is ended from the phone's side rather than by a drop action.
  m_phone.Command("hangup");
  ASSERT_TRUE(WaitForState(callId, "LINECALLSTATE_IDLE"));
  const std::vector<std::string> states = StatesOf(callId);
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states.front(), "LINECALLSTATE_OFFERING");
  EXPECT_EQ(states[states.size() - 2], "LINECALLSTATE_CONNECTED");
  EXPECT_EQ(states.back(), "LINECALLSTATE_IDLE");
  const Reports reports = m_dispatcher.Snapshot();
  ASSERT_EQ(reports.results.size(), 1u) << "the service's own accept sends no result";
  EXPECT_EQ(reports.results.front().RequestID.get(), 81);
  EXPECT_EQ(reports.results.front().Error.get(), 0);
}

}  // namespace
