/*
 * Tests the client of the line-sharing service against a ServicePeer that plays the service over a
 * loopback socket, checking what the client writes and how it reports what it reads. Each test
 * points the client at the peer's port, connects, has the peer accept, and waits for OnConnected
 * before sending or reading anything. The client reports through RecordingListener, which changes
 * its fields only through its Waiter. Tests block in WaitFor until a condition holds, then read
 * the fields under the listener's mutex. Reading the client's configuration always takes
 * LockConfiguration first.
 */
#include "console/client/tapi_server_client.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/client/tapi_server_client_interface.h"
#include "service/records/call_state_info.h"
#include "tests/console/configuration_of_size.h"
#include "tests/console/service_peer.h"
#include "tests/support/temp_root.h"

namespace {

using consoletest::ConfigurationText;
using consoletest::FillToTextSize;
using consoletest::MemberValue;
using consoletest::ServicePeer;
using namespace std::chrono_literals;

// Records what the client reports, with the configuration's line names as
// they were when each configuration was reported.
class RecordingListener : public ITapiServerClientInterface {
 public:
  // Every callback changes the recorded fields only inside m_waiter.Update, so a test blocked in
  // WaitFor checks its condition again after each report.
  void OnConnected() override {
    m_waiter.Update([&] { ++connected; });
  }
  void OnConnectionFailed(int32_t code, const std::string& text) override {
    m_waiter.Update([&] { failures.emplace_back(code, text); });
  }
  void OnCallStateInfo(CCallStateInfo& info) override {
    // Each call state is kept as "CallID/state number"; in the chunk test the text
    // LINECALLSTATE_CONNECTED arrives as "{abc}/256".
    m_waiter.Update([&] { callStates.push_back(info.CallID.get() + "/" + std::to_string(info.LineCallState.get())); });
  }
  // Only the line count is kept, taken at report time, because the client's configuration object
  // can change afterwards; the two vectors grow together, one entry per reported configuration.
  void OnServerConfiguration(CServerConfiguration& configuration, bool restartCarriedOut) override {
    m_waiter.Update([&] {
      configurationSizes.push_back(configuration.TAPIAddresses.size());
      restartReports.push_back(restartCarriedOut);
    });
  }

  // Returns false when the timeout passes before done holds; the tests then treat that result as
  // "nothing happened".
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    return m_waiter.WaitFor(done, timeout);
  }
  // Tests lock this before reading the public fields, because the client can still report while a
  // test reads them.
  std::mutex& mutex() { return m_waiter.mutex(); }

  int connected = 0;
  std::vector<std::pair<int32_t, std::string>> failures;
  std::vector<std::string> callStates;
  std::vector<std::size_t> configurationSizes;
  std::vector<bool> restartReports;  // of each configuration

 private:
  nettest::Waiter m_waiter;
};

using Client = CTapiServerClientImpl<ITapiServerClientInterface>;

// Members are built in declaration order, so the listener exists before the client that holds its
// address and outlives it, since the client is destroyed first.
class TapiServerClientTest : public testsupport::SystemRootTest {
 protected:
  // The order matters: the server must be set before Connect, and the wait for exactly one
  // OnConnected fits only a client that has not connected before.
  void ConnectToPeer() {
    m_client.SetServer("127.0.0.1", std::to_string(m_peer.port()));
    m_client.Connect();
    ASSERT_TRUE(m_peer.Accept());
    ASSERT_TRUE(m_listener.WaitFor([&] { return m_listener.connected == 1; }));
  }
  // The lock keeps the client from replacing the configuration while its lines are counted.
  std::size_t LinesNow() {
    auto lock = m_client.LockConfiguration();
    return m_client.Configuration().TAPIAddresses.size();
  }

  ServicePeer m_peer;
  RecordingListener m_listener;
  Client m_client{&m_listener};
};

// Checks requests and configuration texts byte for byte as the service would parse them, and that
// they arrive in the order the calls were made.
TEST_F(TapiServerClientTest, SendsTheRequestsAndTheWholeConfigurationAsTheServiceReadsThem) {
  ConnectToPeer();
  m_client.RequestServerConfig();
  std::string request = m_peer.ReadMessage();
  EXPECT_NE(request.find("<SerializableClass Type=\"CClientRequestInfo\">"), std::string::npos) << request;
  EXPECT_EQ(MemberValue(request, "ClientRequest"), "REQUEST_SERVERCONFIG");

  ASSERT_TRUE(m_peer.Send(ConfigurationText(2)));
  ASSERT_TRUE(m_listener.WaitFor([&] { return m_listener.configurationSizes.size() == 1; }));
  {
    auto lock = m_client.LockConfiguration();
    m_client.Configuration().getAddress("Line 2")->LineActive.set(false);
  }
  m_client.SendConfiguration();
  m_client.RequestTapiRestart();
  std::string configuration = m_peer.ReadMessage();
  EXPECT_NE(configuration.find("Type=\"CServerConfiguration\""), std::string::npos);
  EXPECT_NE(configuration.find("<Member Name=\"AddressName\">Line 2</Member>\n"
                               "            <Member Name=\"LineOpen\">false</Member>\n"
                               "            <Member Name=\"LineActive\">false</Member>"),
            std::string::npos)
      << configuration;
  // The restart request comes after the configuration, matching the order of the calls.
  EXPECT_EQ(MemberValue(m_peer.ReadMessage(), "ClientRequest"), "REQUEST_TAPIRESTART");
}

TEST_F(TapiServerClientTest, AReceivedConfigurationHoldsExactlyItsLinesAcrossChunkBoundaries) {
  ConnectToPeer();
  const std::string five = ConfigurationText(5);
  const std::string three = ConfigurationText(3);
  const std::string keepAlive = "<SerializableClass Type=\"CKeepAliveResponseInfo\">\n</SerializableClass>\n";
  const std::string callState =
      "<SerializableClass Type=\"CCallStateInfo\">\n"
      "    <Member Name=\"LineCallState\">LINECALLSTATE_CONNECTED</Member>\n"
      "    <Member Name=\"CallID\">{abc}</Member>\n"
      "</SerializableClass>\n";
  // Five lines split in the middle of a tag, then three lines and a
  // keep-alive answer in one chunk, then a call state.
  ASSERT_TRUE(m_peer.Send(five.substr(0, 100)));
  // The pause makes it likely that the first 100 bytes arrive as a read of their own, so the
  // client has to keep a message cut inside a tag until the rest arrives.
  std::this_thread::sleep_for(50ms);
  // Three messages arrive in one write, so the client must split them at each closing root tag.
  ASSERT_TRUE(m_peer.Send(five.substr(100) + three + keepAlive));
  ASSERT_TRUE(m_peer.Send(callState));
  // The call state was sent last, so once it is reported the two configurations before it have
  // been reported too, and the checks below need no further wait.
  ASSERT_TRUE(m_listener.WaitFor([&] { return m_listener.callStates.size() == 1; }));
  std::lock_guard lock(m_listener.mutex());
  // The sizes are 5 and then 3, not 8, so no lines of the first configuration leaked into the
  // second.
  EXPECT_EQ(m_listener.configurationSizes, (std::vector<std::size_t>{5, 3}));
  EXPECT_EQ(m_listener.callStates, (std::vector<std::string>{"{abc}/256"}));
  EXPECT_EQ(LinesNow(), 3u);
  EXPECT_TRUE(m_listener.failures.empty());
}

// Runs two cases, each with its own peer, listener and client instead of the fixture's members.
TEST_F(TapiServerClientTest, FailuresReachTheListenerUntilShutdown) {
  struct Case {
    const char* name;
    bool shutdownFirst;
    bool expectReport;
  };
  for (const Case& c : {Case{"lost connection", false, true}, Case{"after shutdown", true, false}}) {
    SCOPED_TRACE(c.name);
    ServicePeer peer;
    RecordingListener listener;
    Client client(&listener);
    client.SetServer("127.0.0.1", std::to_string(peer.port()));
    client.Connect();
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(listener.WaitFor([&] { return listener.connected == 1; }));
    if (c.shutdownFirst) {
      // After Shutdown a closed connection must not reach the listener.
      client.Shutdown();
    }
    peer.CloseConnection();
    // When no report is expected, the wait is cut to 300ms, and then a false result is the passing
    // outcome.
    const bool reported = listener.WaitFor([&] { return !listener.failures.empty(); }, c.expectReport ? 10s : 300ms);
    EXPECT_EQ(reported, c.expectReport);
    if (c.expectReport) {
      std::lock_guard lock(listener.mutex());
      // The text ends with a space, and the comparison is exact.
      EXPECT_EQ(listener.failures.front(), std::make_pair(-1, std::string("Connection closed ")));
      EXPECT_FALSE(client.IsConnected());
    }
  }
}

TEST_F(TapiServerClientTest, ARefusedConnectionIsReportedWithTheSocketErrorAndARetryConnects) {
  uint16_t port;
  {
    ServicePeer gone;
    port = gone.port();
  }
  m_client.SetServer("127.0.0.1", std::to_string(port));
  m_client.Connect();
  ASSERT_TRUE(m_listener.WaitFor([&] { return !m_listener.failures.empty(); }));
  {
    std::lock_guard lock(m_listener.mutex());
    // The refused attempt reports this numeric code along with a text that is not empty.
    EXPECT_EQ(m_listener.failures.front().first, 10061);
    EXPECT_FALSE(m_listener.failures.front().second.empty());
  }
  // The service comes back: the next attempt reaches it.
  ConnectToPeer();
}

// Only 150 bytes of a four-line configuration are sent before the connection closes, leaving a
// partial message in the client.
TEST_F(TapiServerClientTest, AMessageCutByALostConnectionDoesNotSpoilTheNextConnection) {
  ConnectToPeer();
  ASSERT_TRUE(m_peer.Send(ConfigurationText(4).substr(0, 150)));
  std::this_thread::sleep_for(50ms);
  m_peer.CloseConnection();
  ASSERT_TRUE(m_listener.WaitFor([&] { return m_listener.failures.size() == 1; }));
  // The same client connects again, and the same listener accepts the new connection.
  m_client.Connect();
  ASSERT_TRUE(m_peer.Accept());
  ASSERT_TRUE(m_listener.WaitFor([&] { return m_listener.connected == 2; }));
  ASSERT_TRUE(m_peer.Send(ConfigurationText(2)));
  ASSERT_TRUE(m_listener.WaitFor([&] { return m_listener.configurationSizes.size() == 1; }));
  // Two lines here mean the leftover 150 bytes were dropped and were not joined to the new
  // connection's data.
  EXPECT_EQ(LinesNow(), 2u);
}

// The service echoes a configuration as soon as it reads it and carries out
// requests in order, so of the configurations that come back only the
// answer to the first request after a restart request reports the restart.
// The peer plays the service: it reads what the client sent, then sends
// its script: "echo" the configurations it read (in order), "answer" with
// a configuration of its own, "same" the first configuration read again
// (an answer that happens to equal the echo), "foreign" a configuration
// another console caused.
TEST_F(TapiServerClientTest, OnlyTheAnswerAfterARestartReportsTheRestart) {
  // Each case lists what the client sends, what the peer sends back, and one restart flag expected
  // for each reported configuration. For "apply", the peer reads three messages, one of them a
  // configuration; it echoes that configuration (reported false) and then answers (reported true).
  struct Case {
    const char* name;
    std::vector<std::string> sends;   // "config", "restart", "request"
    std::vector<std::string> script;  // what the service sends back, in order
    std::vector<bool> reports;
  };
  const std::vector<std::string> apply = {"config", "restart", "request"};
  // Forty configurations before the restart, sent to a service that never echoes: its one answer
  // must still be seen as the answer to the request after the restart.
  std::vector<std::string> manyConfigurations(40, "config");
  manyConfigurations.insert(manyConfigurations.end(), {"restart", "request"});
  const Case cases[] = {
      {"a configuration sent without a restart", {"config"}, {"echo"}, {false}},
      {"apply", apply, {"echo", "answer"}, {false, true}},
      {"apply to a service that does not echo", apply, {"answer"}, {true}},
      {"apply with an answer equal to the echo", apply, {"echo", "same"}, {false, true}},
      {"apply while the first answer is awaited, echo first",
       {"request", "config", "restart", "request"},
       {"echo", "answer", "answer"},
       {false, false, true}},
      {"apply while the first answer is awaited, answer first",
       {"request", "config", "restart", "request"},
       {"answer", "echo", "answer"},
       {false, false, true}},
      {"a restart without a request after it", {"config", "restart"}, {"echo", "foreign"}, {false, false}},
      {"another console's configuration", {}, {"foreign"}, {false}},
      {"many configurations to a service that does not echo", manyConfigurations, {"answer"}, {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServicePeer peer;
    RecordingListener listener;
    Client client(&listener);
    client.SetServer("127.0.0.1", std::to_string(peer.port()));
    client.Connect();
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(listener.WaitFor([&] { return listener.connected == 1; }));
    for (std::size_t i = 0; i < c.sends.size(); ++i) {
      if (c.sends[i] == "config") {
        // Each configuration differs from the one before, as edits do.
        {
          auto lock = client.LockConfiguration();
          client.Configuration().DefaultAddressName.set("Line " + std::to_string(i));
        }
        ASSERT_EQ(client.SendConfiguration().result, Client::ConfigurationSend::Sent);
      } else if (c.sends[i] == "restart") {
        client.RequestTapiRestart();
      } else {
        client.RequestServerConfig();
      }
    }
    std::vector<std::string> configurations;
    // The peer reads exactly one message per send, and keeps the configurations in the order they
    // were sent.
    for (std::size_t i = 0; i < c.sends.size(); ++i) {
      const std::string message = peer.ReadMessage();
      ASSERT_FALSE(message.empty());
      // ReadMessage ends at the closing tag, so the line feed after it is added back, making the
      // echo end the way the client's text did.
      if (message.find("Type=\"CServerConfiguration\"") != std::string::npos) configurations.push_back(message + "\n");
    }
    std::size_t echoed = 0;
    for (const std::string& step : c.script) {
      if (step == "echo") {
        ASSERT_TRUE(peer.Send(configurations.at(echoed++)));
      } else if (step == "same") {
        ASSERT_TRUE(peer.Send(configurations.at(0)));
      } else {
        // "answer" sends two lines and "foreign" sends three.
        ASSERT_TRUE(peer.Send(ConfigurationText(step == "answer" ? 2 : 3)));
      }
    }
    // Waits until as many configurations have been reported as the case expects, then compares
    // their restart flags in order.
    ASSERT_TRUE(listener.WaitFor([&] { return listener.restartReports.size() == c.reports.size(); }));
    std::lock_guard lock(listener.mutex());
    EXPECT_EQ(listener.restartReports, c.reports);
  }
}

// A configuration longer than a message would be cut off by every receiver:
// the client refuses it and sends nothing of it; one of exactly the
// greatest length goes out whole.
TEST_F(TapiServerClientTest, AConfigurationLongerThanAMessageIsRefusedAndNothingOfItIsSent) {
  ConnectToPeer();
  {
    auto lock = m_client.LockConfiguration();
    // The configuration is grown until its text is one byte over the message limit.
    FillToTextSize(m_client.Configuration(), kMaxMessageBytes + 1);
  }
  const Client::ConfigurationSend refused = m_client.SendConfiguration();
  EXPECT_EQ(refused.result, Client::ConfigurationSend::TooLarge);
  // The result carries the size of the refused text.
  EXPECT_EQ(refused.textSize, kMaxMessageBytes + 1);
  m_client.RequestServerConfig();
  // The first message the peer reads is the request, so no byte of the refused configuration was
  // written.
  EXPECT_EQ(MemberValue(m_peer.ReadMessage(), "ClientRequest"), "REQUEST_SERVERCONFIG")
      << "the request is the first thing the service sees";

  std::string largest;
  {
    auto lock = m_client.LockConfiguration();
    // Dropping one character from the last rule's name makes the text exactly the limit, which the
    // assertion below confirms.
    auto& rules = m_client.Configuration().TAPIAddresses.at(0).TranslationRuleSet.TranslationRules;
    CTranslationRule& last = rules.at(rules.size() - 1);
    last.RuleName.set(last.RuleName.get().substr(1));
    largest = m_client.Configuration().toXML();
  }
  ASSERT_EQ(largest.size(), kMaxMessageBytes);
  const Client::ConfigurationSend sent = m_client.SendConfiguration();
  EXPECT_EQ(sent.result, Client::ConfigurationSend::Sent);
  // Cut at its closing tag: it begins with the line feed that ended the
  // request and its own is still to come.
  EXPECT_EQ(m_peer.ReadMessage() + "\n", "\n" + largest);
}

}  // namespace
