/*
 * Tests the hands-free client against a bridge peer that exchanges XML messages, each carrying an
 * action number and a parameter; every message must be acknowledged by the other side. Incoming
 * actions seen here start an incoming call (8), report it connected (9), end it (10), report an
 * outgoing call (11) and give a number (12) and a name (13). The client writes 2 to dial, 3 to
 * answer, 4 to drop, 5 to hold and 6 to unhold. The recording line lists call events as strings,
 * so each test compares the sequence of events and the call's texts after each step.
 */
#include "provider/bluetooth_hfp_client.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "provider/line_configuration.h"
#include "raw_bridge_peer.h"
#include "recording_phone_line.h"
#include "support/temp_root.h"
#include "telephony/locations.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RawBridgePeer;
using testsupport::RecordingPhoneLine;
using Events = std::vector<std::string>;

// Builds the message text exactly as the client writes it, so received texts can be compared
// whole.
std::string Action(int action, const std::string& parameter = {}) {
  return "<SerializableClass Type=\"Serializable\">\n    <Member Name=\"Action\">" + std::to_string(action) +
         "</Member>\n    <Member Name=\"Parameter\">" + parameter + "</Member>\n</SerializableClass>\n";
}

// A hands-free line in Berlin (country 49) whose own number and name are
// configured, with the outside-line prefix 0 in both directions.
class BluetoothHFPClientTest : public testsupport::SystemRootTest {
 protected:
  // The Berlin location gives country 49 and area 030, which decide how a reported "+49" number is
  // rewritten; the peer attaches only after the client has connected.
  void SetUp() override {
    platform::RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix"), platform::kErrorSuccess);
    ASSERT_EQ(initConfigStore(3), 1);
    DWORD berlin = 0;
    ASSERT_EQ(telephony::AddLocation("Berlin", "49", "030", &berlin), 0);
    ASSERT_EQ(telephony::SetCurrentLocation(berlin), 0);
    Configure("0", "0");
    ASSERT_EQ(m_client.Connect(), 0);
    ASSERT_TRUE(m_peer.Attach());
  }

  void Configure(const std::string& addInPrefix, const std::string& removeOutPrefix) {
    LineConfiguration& configuration = m_line.getConfiguration();
    configuration.setAddInPrefix(addInPrefix);
    configuration.setRemoveOutPrefix(removeOutPrefix);
    configuration.setInCalledID("0301111");
    configuration.setInCalledIDName("Office");
    configuration.setOutCallerID("0302222");
    m_line.SaveConfiguration();
  }

  // The bridge sends `action`; true when the provider acknowledged it.
  bool FromBridge(int action, const std::string& parameter = {}) {
    // Send returns true when the provider acknowledged the message.
    return m_peer.Send(Action(action, parameter));
  }

  // The action codes the provider writes within `timeout`, acknowledged.
  std::vector<std::string> ToBridge(std::size_t count) {
    std::vector<std::string> texts;
    while (texts.size() < count) {
      const auto text = m_peer.Receive();
      if (!text) break;
      texts.push_back(*text);
    }
    return texts;
  }

  CallPartyTexts Texts() { return m_line.getCall()->GetTexts(); }

  RecordingPhoneLine m_line;
  BluetoothHFPClient m_client{&m_line};
  RawBridgePeer m_peer;
};

TEST_F(BluetoothHFPClientTest, IncomingCallRingsWithCallerIdentificationConnectsAndEnds) {
  ASSERT_TRUE(FromBridge(8, "+49301234"));
  EXPECT_EQ(m_line.Events(),
            (Events{"newcall", "state OFFERING", "info CALLERID", "info CALLEDID", "info ORIGIN"}));
  // "+49301234" is in the own country, so +49 becomes 0, giving "0301234", and the add-in prefix
  // "0" makes "00301234".
  EXPECT_EQ(Texts().CallerID, "00301234");
  EXPECT_EQ(Texts().CalledID, "0301111");
  EXPECT_EQ(Texts().CalledIDName, "Office");
  EXPECT_EQ(m_line.getCall()->GetOrigin(), LINECALLORIGIN_INBOUND);

  m_line.ClearEvents();
  ASSERT_TRUE(FromBridge(12, "+49305555"));
  // A number report (12) is held back until the name (13) arrives, and then yields a single
  // CALLERID event.
  EXPECT_TRUE(m_line.Events().empty()) << "the number waits for the name";
  ASSERT_TRUE(FromBridge(13, "Anna Beispiel"));
  EXPECT_EQ(Texts().CallerID, "00305555");
  EXPECT_EQ(Texts().CallerIDName, "Anna Beispiel");
  ASSERT_TRUE(FromBridge(9, "+49305555"));
  ASSERT_TRUE(FromBridge(10));
  EXPECT_EQ(m_line.Events(), (Events{"info CALLERID", "state CONNECTED", "info CONNECTEDID", "state IDLE"}));
  EXPECT_EQ(Texts().ConnectedID, "00305555");
}

TEST_F(BluetoothHFPClientTest, OutgoingCallIsDialledByTheBridgeAndFollowsItsReports) {
  // MakeCall blocks until the bridge acknowledges, so it runs on another thread while ToBridge
  // reads and acknowledges the dial request.
  auto request = std::async(std::launch::async, [&] { return m_client.MakeCall(7, "5550100"); });
  EXPECT_EQ(ToBridge(1), std::vector<std::string>{Action(2, "5550100")});
  EXPECT_TRUE(request.get());
  // Request 7 completes with result 0, and then the call goes to DIALING.
  EXPECT_EQ(m_line.Events(), (Events{"complete 7 0", "state DIALING"}));

  m_line.ClearEvents();
  ASSERT_TRUE(FromBridge(11, "5550100"));
  // The outgoing-call report for the number being dialled updates the existing call instead of
  // making a new one.
  EXPECT_EQ(m_line.Events(), (Events{"info CALLERID", "info CALLEDID", "info ORIGIN"})) << "no second call";
  // The caller is the configured own number; the called number "5550100" gets the prefix "0".
  EXPECT_EQ(Texts().CallerID, "0302222");
  EXPECT_EQ(Texts().CalledID, "05550100");
  ASSERT_TRUE(FromBridge(12, "+4930777"));
  ASSERT_TRUE(FromBridge(13, "Bert"));
  // "+4930777" becomes "030777" and then "0030777" with the prefix.
  EXPECT_EQ(Texts().CalledID, "0030777");
  EXPECT_EQ(Texts().CalledIDName, "Bert");
  ASSERT_TRUE(FromBridge(9, "+4930777"));
  EXPECT_EQ(Texts().ConnectedID, "0030777");
  ASSERT_TRUE(FromBridge(10));
  EXPECT_EQ(m_line.Events(), (Events{"info CALLERID", "info CALLEDID", "info ORIGIN", "info CALLEDID",
                                     "state CONNECTED", "info CONNECTEDID", "state IDLE"}));
}

TEST_F(BluetoothHFPClientTest, MakeCallWithoutABridgeFailsTheRequestAfterASecond) {
  m_peer.Close();
  const auto start = std::chrono::steady_clock::now();
  // With no bridge to acknowledge, the dial fails after about a second: request 9 completes with
  // LINEERR_OPERATIONFAILED and the call is cleaned up.
  EXPECT_FALSE(m_client.MakeCall(9, "5550100"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
  EXPECT_EQ(m_line.Events(), (Events{"complete 9 " + std::to_string(LINEERR_OPERATIONFAILED), "cleanup"}));
}

TEST_F(BluetoothHFPClientTest, RequestsReachTheBridgeInOrderAndDropEndsTheCallEvenWithoutIt) {
  ASSERT_TRUE(FromBridge(8, "0301234"));
  auto requests = std::async(std::launch::async, [&] {
    return m_client.LineAnswer() && m_client.LineHold() && m_client.LineUnhold() && m_client.Drop();
  });
  // The four requests reach the bridge in the order they were made: answer 3, hold 5, unhold 6,
  // drop 4.
  EXPECT_EQ(ToBridge(4), (std::vector<std::string>{Action(3), Action(5), Action(6), Action(4)}));
  EXPECT_TRUE(requests.get());

  ASSERT_TRUE(FromBridge(8, "0301234"));
  m_peer.Close();
  m_line.ClearEvents();
  // Drop reports failure without an acknowledgement, yet the call still goes to IDLE.
  EXPECT_FALSE(m_client.Drop()) << "nobody acknowledged";
  EXPECT_EQ(m_line.Events(), Events{"state IDLE"});
}

TEST_F(BluetoothHFPClientTest, SecondRequestWaitsForTheWriteMutexWhileTheFirstIsAcknowledged) {
  auto first = std::async(std::launch::async, [&] { return m_client.LineHold(); });
  // Reads the hold request without acknowledging it, so the first writer keeps waiting.
  const auto held = m_peer.Receive(2000, false);  // not acknowledged yet
  ASSERT_EQ(held, Action(5));
  auto second = std::async(std::launch::async, [&] { return m_client.LineUnhold(); });
  std::this_thread::sleep_for(100ms);  // the second writer is now waiting for the mutex
  // The shared view still holds the first message, so the second writer has not overwritten it
  // while it waits.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_peer.view()), held->size()), *held)
      << "the first message stays intact until it is acknowledged";
  // The acknowledgement ends the first request and lets the second writer send its unhold.
  m_peer.Acknowledge();
  EXPECT_TRUE(first.get());
  EXPECT_EQ(ToBridge(1), std::vector<std::string>{Action(6)});
  EXPECT_TRUE(second.get());
}

TEST_F(BluetoothHFPClientTest, ReportedNumbersGetTheDirectionsPrefixAndLoseTheOwnCountryCode) {
  struct Case {
    const char* prefix;
    const char* reported;
    const char* shown;
  };
  const Case cases[] = {
      {"0", "+49301234", "00301234"},     // own country: +49 becomes 0, then the prefix
      {"0", "+43123456", "00043123456"},  // another country: + becomes 00, then the prefix
      {"", "+49301234", "0301234"},      {"", "+43123456", "+43123456"},
      {"9", "0301234", "90301234"},      {"0", "", ""},  // no number stays no number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + " " + c.reported);
    // The same prefix is set for both directions, so incoming and outgoing reports should show the
    // same number.
    Configure(c.prefix, c.prefix);
    // An end report before each new call starts every case from a free line.
    ASSERT_TRUE(FromBridge(10));
    ASSERT_TRUE(FromBridge(8, c.reported));
    EXPECT_EQ(Texts().CallerID, c.shown) << "incoming";
    ASSERT_TRUE(FromBridge(10));
    ASSERT_TRUE(FromBridge(11, c.reported));
    EXPECT_EQ(Texts().CalledID, c.shown) << "outgoing";
  }
}

TEST_F(BluetoothHFPClientTest, ConnectedReportForAnUnknownCallCreatesTheCallFirst) {
  // A connected report with no call first creates one, so "newcall" comes before the state change.
  ASSERT_TRUE(FromBridge(9, "0301234"));
  EXPECT_EQ(m_line.Events(), (Events{"newcall", "state CONNECTED", "info CONNECTEDID"}));
  EXPECT_EQ(Texts().ConnectedID, "0301234") << "direction unknown: kept as reported";
}

TEST_F(BluetoothHFPClientTest, TextsThatAreNoKnownMessageAreAcknowledgedAndIgnored) {
  // Empty, non-XML and other elements, actions 1, 7 and 99, and a message with no Action member
  // are all acknowledged but cause no event.
  const std::string texts[] = {
      "",
      "not xml at all",
      "<Other/>",
      Action(1),
      Action(7),
      Action(99, "0301234"),
      "<SerializableClass Type=\"Serializable\"><Member "
      "Name=\"Parameter\">0301234</Member></SerializableClass>",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(m_peer.Send(text));
  }
  EXPECT_TRUE(m_line.Events().empty());
  ASSERT_TRUE(FromBridge(8, "0301234"));
  EXPECT_EQ(m_line.Events().front(), "newcall") << "the link still works";
}

}  // namespace
