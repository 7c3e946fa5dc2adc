/*
 * Runs the whole service on the test provider's two lines and talks to it the way wire clients
 * would. Each test starts it through the fixture, connects loopback clients on the port it picked,
 * and waits for the records it sends. The tests cover the startup banner and the configuration
 * request, and call results and states reaching all clients. They also cover the round of states
 * each new client causes, a configuration change with a restart a client asks for, a port already
 * in use, and a call state held back while the call has no handle.
 */
#include "service/server/tapi_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/eventually.h"
#include "support/trace_capture.h"
#include "tapi_server_fixture.h"

namespace servertest {
namespace {

// The banner is a box 79 characters wide, and each text line is padded so its closing star lands
// in column 79. For example, "* Brackwen" is 10 characters; with 68 blanks and the star it makes
// 79. The newline is part of each match, so a line of another width would not be found.
TEST_F(TapiServerTest, AnnouncesItselfAndSendsItsConfigurationOnRequest) {
  testsupport::TraceCapture trace;
  Start();
  const std::string stars(79, '*');
  for (const std::string& line : {stars, "* Kestavon Service Provider" + std::string(51, ' ') + "*",
                                  "* Brackwen" + std::string(68, ' ') + "*", "*" + std::string(77, '-') + "*"}) {
    EXPECT_TRUE(trace.Contains(line + "\n")) << line;
  }
  EXPECT_TRUE(trace.Contains("Starting Brackwen"));

  XmlWireClient client(m_port);
  ASSERT_TRUE(client.Send(Request("REQUEST_SERVERCONFIG")));
  std::optional<WireMessage> config = client.WaitFor(OfType("CServerConfiguration"));
  ASSERT_TRUE(config);
  // The configuration echoes the port as Start wrote it, "0", not the port the system assigned;
  // that one is read from the network layer into m_port.
  EXPECT_EQ((*config)["SocketBindingPort"], "0");
  // Both line names appear although Configure wrote only the port, so the service adds its lines
  // to the configuration it sends.
  EXPECT_NE(config->text.find(kLine0), std::string::npos);
  EXPECT_NE(config->text.find(kLine1), std::string::npos);
}

TEST_F(TapiServerTest, MadeCallsResultAndStatesReachEveryClient) {
  Start();
  XmlWireClient caller(m_port);
  XmlWireClient watcher(m_port);
  // The watcher is drained so it has been taken in before the call is made and cannot miss the
  // broadcasts.
  Drain(watcher);

  // The leading "#01" is a line selector for the line with id 1, which is why the result and the
  // state name kLine1 and AddressID 1.
  ASSERT_TRUE(caller.Send(Action("call-1", "CALLACTION_MAKECALL", 7, "#010123")));
  for (XmlWireClient* client : {&caller, &watcher}) {
    // Both clients receive the result, not only the client that sent request 7.
    std::optional<WireMessage> result = client->WaitFor(OfType("CCallActionResultInfo", "RequestID", "7"));
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["CallID"], "call-1");
    EXPECT_EQ((*result)["Error"], "0");
    EXPECT_EQ((*result)["AddressName"], kLine1);
    std::optional<WireMessage> connected = client->WaitFor(State("call-1", "LINECALLSTATE_CONNECTED"));
    ASSERT_TRUE(connected);
    EXPECT_EQ((*connected)["AddressName"], kLine1);
    EXPECT_EQ((*connected)["AddressID"], "1");
  }

  // The drop comes from the watcher, which did not make the call, and both clients still see the
  // call go idle.
  ASSERT_TRUE(watcher.Send(Action("call-1", "CALLACTION_DROP", 8)));
  for (XmlWireClient* client : {&caller, &watcher}) {
    EXPECT_TRUE(client->WaitFor(State("call-1", "LINECALLSTATE_IDLE")));
  }
}

TEST_F(TapiServerTest, EveryConnectingClientCausesAFullRoundToAllClients) {
  Start();
  std::vector<std::unique_ptr<XmlWireClient>> clients;
  clients.push_back(std::make_unique<XmlWireClient>(m_port));
  XmlWireClient& first = *clients.front();
  // A connected call exists before the later clients join, so there is a state to send them.
  ASSERT_TRUE(first.Send(Action("held-up", "CALLACTION_MAKECALL", 1, "0123")));
  ASSERT_TRUE(first.WaitFor(State("held-up", "LINECALLSTATE_CONNECTED")));
  // Drained so the states read in the rounds below are only those caused by the new connections.
  Drain(first);

  // Each new connection sends the connected call's state to all clients, old and new: two clients
  // in the first round and three in the second. Draining each client after its read keeps the next
  // round from reading this round's state.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    clients.push_back(std::make_unique<XmlWireClient>(m_port));
    for (auto& client : clients) {
      std::optional<WireMessage> state = client->WaitFor(OfType("CCallStateInfo"));
      ASSERT_TRUE(state);
      EXPECT_EQ((*state)["CallID"], "held-up");
      EXPECT_EQ((*state)["LineCallState"], "LINECALLSTATE_CONNECTED");
      Drain(*client);
    }
  }
}

TEST_F(TapiServerTest, NewConfigurationReachesEveryClientIsSavedAndTakesEffectOnRequestedRestart) {
  Start();
  XmlWireClient console(m_port);
  XmlWireClient agent(m_port);
  // A connect is complete before the service has taken the connection in;
  // a broadcast made before then would miss that client.
  Drain(console);
  Drain(agent);

  // Line 0 switched off and everything else of the old configuration gone.
  const std::string changed =
      "<SerializableClass Type=\"CServerConfiguration\">\n"
      "    <Member Name=\"DefaultAddressName\">Line 1</Member>\n"
      "    <Member Name=\"SocketBindingPort\">0</Member>\n"
      "    <Collection Name=\"TAPIAddresses\">\n"
      "        <Class Type=\"CAddressSettings\">\n"
      "            <Member Name=\"AddressName\">" + kLine0 + "</Member>\n"
      "            <Member Name=\"LineActive\">false</Member>\n"
      "        </Class>\n"
      "    </Collection>\n"
      "</SerializableClass>\n";
  // The console sends the raw record; the expected outcome is that the whole configuration is
  // replaced by it, not merged with the old one.
  ASSERT_TRUE(console.Send(changed));
  for (XmlWireClient* client : {&console, &agent}) {
    std::optional<WireMessage> config = client->WaitFor(OfType("CServerConfiguration"));
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["DefaultAddressName"], "Line 1");
    EXPECT_EQ(config->text.find(kLine1), std::string::npos);
  }
  {
    // A fresh store loaded from the saved file shows the change was written: one address,
    // inactive.
    CServerConfigurationStore saved;
    ASSERT_TRUE(saved.LoadConfiguration());
    auto lock = saved.lock();
    ASSERT_EQ(saved.configuration().TAPIAddresses.size(), 1u);
    EXPECT_FALSE(saved.configuration().TAPIAddresses.at(0).LineActive.get());
  }
  // Nothing reopened until a client asks for the restart.
  EXPECT_EQ(m_server->GetTapiLayer().getAddresses().size(), 2u);

  ASSERT_TRUE(agent.Send(Request("REQUEST_TAPIRESTART")));
  ASSERT_TRUE(testsupport::Eventually([&] { return m_server->GetTapiLayer().getRestartCount() != 0; }));
  ASSERT_EQ(m_server->GetTapiLayer().getRestartCount(), 1);
  ASSERT_EQ(m_server->GetTapiLayer().getAddresses().size(), 1u);
  EXPECT_EQ(m_server->GetTapiLayer().getAddresses()[0]->getName(), kLine1);

  // Served as before, on the line that is left.
  ASSERT_TRUE(agent.Send(Action("after-restart", "CALLACTION_MAKECALL", 9, "0123")));
  // The result for the agent's request reaches the console as well.
  std::optional<WireMessage> result = console.WaitFor(OfType("CCallActionResultInfo", "RequestID", "9"));
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["AddressName"], kLine1);
  EXPECT_EQ((*result)["Error"], "0");
}

TEST_F(TapiServerTest, TakenPortStillStartsTheTelephonySide) {
  // The raw listener holds a port, so the service's bind to that port fails.
  nettest::RawListener taken;
  testsupport::TraceCapture trace;
  Start(std::to_string(taken.port()));
  EXPECT_TRUE(trace.Contains("Failed to start server"));
  EXPECT_FALSE(m_server->GetNetworkLayer().IsListening());
  // The telephony side still starts with both lines despite the network failure.
  EXPECT_TRUE(m_server->GetTapiLayer().isRunning());
  EXPECT_EQ(m_server->GetTapiLayer().getAddresses().size(), 2u);
}

TEST_F(TapiServerTest, CallStateIsBroadcastOnlyOnceTheCallHasAHandle) {
  Start();
  XmlWireClient client(m_port);
  Drain(client);
  CTapiServer::Address& line = *m_server->GetTapiLayer().getAddresses()[1];
  CTapiCall call;
  call.stateInfo.CallID.set("no-handle-yet");
  // The call goes straight into the service's event handler with no handle set, so nothing may be
  // broadcast for it.
  m_server->OnCallStateEvent(line, call);
  call.hCall = 0x55;
  call.stateInfo.CallID.set("with-handle");
  m_server->OnCallStateEvent(line, call);

  // Next reads the very next record, so getting "with-handle" first shows the call without a
  // handle was not broadcast.
  std::optional<WireMessage> state = client.Next();
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["CallID"], "with-handle");
  EXPECT_EQ((*state)["AddressName"], kLine1);
  EXPECT_EQ((*state)["AddressID"], "1");
}

}  // namespace
}  // namespace servertest
