/*
 * Runs the network layer with TLS and the registry-held security settings. TestSite supplies a
 * certificate authority, client and server certificates and the settings writer. The fixture saves
 * a configuration, starts the layer, and connects XmlWireClients that perform their TLS handshake.
 * Tests cover role-based refusal of messages, certificate checks, settings that must stop the
 * start, the allow-list, the plain-TCP warning, handshake deadlines on both sides, connection
 * bounds, the client's TLS 1.2 suites, slow readers, and broadcasts sent while a handshake is
 * pending. Some tests drive platform::CSocketClient and CSocketServer directly.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <atomic>
#include <string>
#include <thread>

#include "platform/net/socket_client.h"
#include "platform/registry_store.h"
#include "recording_network_dispatcher.h"
#include "service/network/network_layer.h"
#include "service/records/call_state_info.h"
#include "service/records/file_replace.h"
#include "service/security/certificate_maker.h"
#include "service/security/client_role.h"
#include "service/security/security_settings.h"
#include "support/eventually.h"
#include "support/run_program.h"
#include "support/temp_root.h"
#include "support/trace_capture.h"
#include "test_site.h"
#include "xml_wire_client.h"

namespace {

using namespace std::chrono_literals;
using wiretest::OfType;
using wiretest::TlsIdentity;
using wiretest::WireRecord;
using wiretest::XmlWireClient;
using Layer = CNetworkLayerImpl<INetworkMessageDispatcher>;

class SecureNetworkLayerTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    // A site that could not be set up fails every test at once, with its reported problem.
    ASSERT_TRUE(m_site.ok()) << m_site.problem();
    // The security key must exist before tests write values such as AllowedClients or MaxClients
    // into it.
    ASSERT_EQ(m_registry.CreateKeyPath(CSecuritySettings::kSecurityKey), platform::kErrorSuccess);
    // The lock is held to the end of SetUp; "Before" gives the saved file a known default name.
    auto lock = m_store.lock();
    m_store.configuration().SocketBindingPort.set("0");
    m_store.configuration().DefaultAddressName.set("Before");
  }

  static CCertificateFiles Files(const std::filesystem::path& folder, const std::string& name) {
    return TestSite::Files(folder, name);
  }

  TlsIdentity Client(const std::string& name, const std::filesystem::path& folder) const {
    // An empty name yields a client that trusts the authority but shows no certificate of its own.
    if (name.empty()) return {m_site.CaFile(), "", ""};
    const CCertificateFiles files = Files(folder, name);
    return {m_site.CaFile(), files.certificateFile, files.keyFile};
  }
  TlsIdentity Client(const std::string& name) const { return Client(name, m_site.Site()); }

  void SetTls(bool on) { ASSERT_TRUE(m_site.WriteSettings(on)); }

  // Saves the configuration before starting, so the file exists for ConfigurationFile and for
  // rereads, then records the port the system chose.
  void Start(const std::string& address = "127.0.0.1") {
    {
      auto lock = m_store.lock();
      m_store.configuration().SocketBindingAddress.set(address);
    }
    ASSERT_TRUE(m_store.SaveConfiguration());
    m_layer.setDispatcher(&m_dispatcher);
    ASSERT_TRUE(m_layer.StartServer());
    m_port = m_layer.GetLocalAddress().port;
  }

  // A TLS client with `identity`, connected and through its handshake.
  void ConnectTls(XmlWireClient& client, const TlsIdentity& identity) {
    ASSERT_TRUE(client.Connect(m_port));
    ASSERT_TRUE(client.StartTls(identity));
  }

  // Broadcasts `count` call states of 64 KiB numbered on from the last, no
  // faster than `reader` takes them (so it is never a full queue behind);
  // how many of them `reader` got, in order (earlier ones it still had
  // waiting are passed over).
  int BroadcastWhileReading(XmlWireClient& reader, int count) {
    // Call ids continue from m_broadcasts across calls, so each round starts where the last one
    // ended.
    const int first = m_broadcasts;
    std::atomic<int> received{0};
    std::atomic<bool> done{false};
    std::thread reading([&] {
      while (received < count) {
        std::optional<wiretest::WireMessage> message = reader.WaitFor(OfType("CCallStateInfo"));
        if (!message) break;
        const int id = std::stoi((*message)["CallID"]);
        // A reader may still have messages of an earlier round waiting; they are skipped rather
        // than counted.
        if (id < first) continue;  // of an earlier round that this reader did not take
        // Any gap or reordering ends the count at once, so the result is the length of the
        // in-order run received.
        if (id != first + received) break;
        ++received;
      }
      // done tells the broadcaster to stop pacing once the reader has given up, so the loop below
      // cannot wait forever.
      done = true;
    });
    CCallStateInfo state;
    state.CallerIDName.set(std::string(64 * 1024, 'n'));
    for (int i = 0; i < count; ++i) {
      while (!done && received < i - 16) std::this_thread::sleep_for(1ms);
      state.CallID.set(std::to_string(m_broadcasts++));
      EXPECT_TRUE(m_layer.BroadcastMessage(state));
    }
    reading.join();
    return received;
  }
  // How many 64 KiB call states fit the per-client bound; each encoded message is a little larger,
  // so slightly fewer than this already fill a queue.
  static constexpr int kMessagesPerQueue = static_cast<int>(Layer::kMaxQueuedBytesPerClient / (64 * 1024));

  std::string ConfigurationFile() {
    std::string text;
    // A failed read counts as a test failure and yields empty text.
    EXPECT_TRUE(ReadFileContent(m_store.getConfigFileName(), text));
    return text;
  }

  // Built from m_root, which belongs to the base fixture and therefore exists first.
  TestSite m_site{m_root.path()};
  platform::RegistryStore m_registry;
  CServerConfigurationStore m_store;
  RecordingNetworkDispatcher m_dispatcher;
  Layer m_layer{m_store};
  uint16_t m_port = 0;
  int m_broadcasts = 0;
};

TEST_F(SecureNetworkLayerTest, AnAgentMakesCallsButCannotChangeTheServiceAnAdministratorCan) {
  testsupport::TraceCapture trace;
  SetTls(true);
  Start();
  XmlWireClient agent;
  ConnectTls(agent, Client("agent"));
  XmlWireClient admin;
  ConnectTls(admin, Client("admin"));
  ASSERT_TRUE(m_dispatcher.WaitForEvents(2));  // both connected
  const std::string fileBefore = ConfigurationFile();

  // The agent's attempts to change the service are dropped; its call, its
  // harmless request and its keep-alive pass, in order.
  ASSERT_TRUE(agent.Send(WireRecord("CServerConfiguration", {{"DefaultAddressName", "Hijacked"}})));
  // Of the three requests only one reaches the dispatcher, as code 3; the other two are refused
  // for the agent.
  for (const char* request : {"REQUEST_TAPIRESTART", "REQUEST_SETDEFAULTADDRESS", "REQUEST_REFRESHCALLSTATE"}) {
    ASSERT_TRUE(agent.Send(WireRecord("CClientRequestInfo", {{"Param1", "Hijacked"}, {"ClientRequest", request}})));
  }
  ASSERT_TRUE(agent.Send(WireRecord("CCallActionInfo", {{"CallID", "a1"}, {"CallAction", "CALLACTION_MAKECALL"}})));
  ASSERT_TRUE(agent.Send(WireRecord("CKeepAliveRequestInfo", {})));
  // The keep-alive answer follows the earlier records of this connection, so the checks below see
  // all of them handled.
  ASSERT_TRUE(agent.WaitFor(OfType("CKeepAliveResponseInfo")));
  ASSERT_TRUE(m_dispatcher.WaitForActions(1));
  EXPECT_EQ(m_dispatcher.Events(), (std::vector<std::string>{"connected", "connected", "request 3 Hijacked", "action a1"}));
  // The agent's configuration left the saved file untouched.
  EXPECT_EQ(ConfigurationFile(), fileBefore);
  EXPECT_TRUE(trace.Contains("Refused CServerConfiguration from agent 127.0.0.1:"));
  EXPECT_TRUE(trace.Contains("Refused CClientRequestInfo from agent 127.0.0.1:"));
  EXPECT_TRUE(trace.Contains("Client certificate: agent (agent)"));

  // The administrator's configuration is taken, saved and sent to all.
  ASSERT_TRUE(admin.Send(WireRecord("CServerConfiguration", {{"DefaultAddressName", "Chosen"}})));
  // The administrator's configuration is broadcast to both clients, the agent included.
  for (XmlWireClient* client : {&agent, &admin}) {
    auto configuration = client->WaitFor(OfType("CServerConfiguration"));
    ASSERT_TRUE(configuration);
    EXPECT_EQ((*configuration)["DefaultAddressName"], "Chosen");
  }
  CServerConfigurationStore reread;
  // Reread from disk: the accepted configuration was saved, not only applied.
  ASSERT_TRUE(reread.LoadConfiguration());
  EXPECT_EQ(reread.getDefaultAddressName(), "Chosen");
  ASSERT_TRUE(admin.Send(WireRecord("CClientRequestInfo", {{"ClientRequest", "REQUEST_TAPIRESTART"}})));
  // Five events: two connections, the agent's request and action, and this request, which arrives
  // as code 4 with an empty Param1, hence the trailing space.
  ASSERT_TRUE(m_dispatcher.WaitForEvents(5));
  EXPECT_EQ(m_dispatcher.Events().back(), "request 4 ");
}

TEST_F(SecureNetworkLayerTest, ClientsWithoutAGoodCertificateAreRefusedBeforeAnyMessage) {
  testsupport::TraceCapture trace;
  SetTls(true);
  Start();
  struct Case {
    const char* name;
    TlsIdentity identity;
    bool tls;  // false: speaks plain XML to the TLS port
  };
  const Case cases[] = {
      {"no certificate", Client(""), true},
      {"another authority's certificate", Client("stranger", m_site.Elsewhere()), true},
      {"an expired certificate", Client("expired"), true},
      {"no TLS at all", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmlWireClient client;
    ASSERT_TRUE(client.Connect(m_port));
    // With TLS 1.3 the client's side of the handshake may complete before
    // the service has judged its certificate, so its result is not asked.
    if (c.tls) client.StartTls(c.identity);
    // Results are not checked, because the service may already have closed the connection.
    client.Send(WireRecord("CCallActionInfo", {{"CallID", "intruder"}, {"CallAction", "CALLACTION_MAKECALL"}}));
    client.Send(WireRecord("CKeepAliveRequestInfo", {}));
    EXPECT_TRUE(client.WaitClosed());
  }
  // A good client afterwards is the first the service saw: nothing of the
  // refused ones reached the dispatcher.
  XmlWireClient agent;
  ConnectTls(agent, Client("agent"));
  ASSERT_TRUE(agent.Send(WireRecord("CCallActionInfo", {{"CallID", "ok"}, {"CallAction", "CALLACTION_MAKECALL"}})));
  ASSERT_TRUE(m_dispatcher.WaitForActions(1));
  // The refused clients left neither a "connected" event nor an action; only the agent's appear.
  EXPECT_EQ(m_dispatcher.Events(), (std::vector<std::string>{"connected", "action ok"}));
  EXPECT_TRUE(trace.Contains("Client refused: 127.0.0.1:"));
  EXPECT_TRUE(trace.Contains("certificate verify failed: certificate has expired"));
}

TEST_F(SecureNetworkLayerTest, TheServiceChecksItsOwnNameAndRefusesToStartOnSettingsItCannotUse) {
  SetTls(true);
  Start();
  // A client that expects another host does not accept this service.
  XmlWireClient misdirected;
  ASSERT_TRUE(misdirected.Connect(m_port));
  // The service's certificate does not name the host this client expects, so the handshake must
  // fail.
  EXPECT_FALSE(misdirected.StartTls(Client("agent"), "lines.example.org"));
  // Stopped so that each case below starts the layer from scratch.
  m_layer.StopServer();

  testsupport::TraceCapture trace;
  struct Case {
    const char* name;
    const char* value;
    std::string text;
    std::string traced;
  };
  const std::string missingKey = (m_site.Site() / "missing-key.pem").string();
  // The agent's key belongs to the agent's certificate, not to the server's.
  const std::string otherKey = m_site.Files("agent").keyFile;
  const Case cases[] = {
      {"a key that is not there", "ServerKeyFile", missingKey, "TLS: cannot use the key " + missingKey},
      {"a key of another certificate", "ServerKeyFile", otherKey, "TLS: cannot use the key " + otherKey},
      {"an allow-list entry that is no network", "AllowedClients", "10.0.0.0/8, 10.1.2.300", "not a network: 10.1.2.300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetTls(true);
    ASSERT_EQ(m_registry.SetString(CSecuritySettings::kSecurityKey, c.value, c.text), platform::kErrorSuccess);
    // Each bad setting must make the start fail, leave the layer not listening and trace its
    // reason.
    EXPECT_FALSE(m_layer.StartServer());
    EXPECT_FALSE(m_layer.IsListening());
    EXPECT_TRUE(trace.Contains(c.traced));
    // AllowedClients is removed after each case so the allow-list entry does not carry into later
    // starts.
    m_registry.DeleteValue(CSecuritySettings::kSecurityKey, "AllowedClients");
  }
}

TEST_F(SecureNetworkLayerTest, TheAllowListClosesOtherAddressesAtOnce) {
  testsupport::TraceCapture trace;
  ASSERT_EQ(m_registry.SetString(CSecuritySettings::kSecurityKey, "AllowedClients", "127.0.0.2/32, fd00::/8"),
            platform::kErrorSuccess);
  // Bound to all interfaces so both loopback addresses reach the layer.
  Start("0.0.0.0");
  XmlWireClient outside;
  ASSERT_TRUE(outside.Connect(m_port, "127.0.0.1"));
  outside.Send(WireRecord("CCallActionInfo", {{"CallID", "outside"}, {"CallAction", "CALLACTION_MAKECALL"}}));
  // The outside client is closed at once, and its action never reaches the dispatcher.
  EXPECT_TRUE(outside.WaitClosed());
  XmlWireClient inside;
  ASSERT_TRUE(inside.Connect(m_port, "127.0.0.2"));
  ASSERT_TRUE(inside.Send(WireRecord("CCallActionInfo", {{"CallID", "inside"}, {"CallAction", "CALLACTION_MAKECALL"}})));
  ASSERT_TRUE(m_dispatcher.WaitForActions(1));
  // Only the inside client's connection and action were reported.
  EXPECT_EQ(m_dispatcher.Events(), (std::vector<std::string>{"connected", "action inside"}));
  EXPECT_TRUE(trace.Contains("Client refused: 127.0.0.1:"));
  EXPECT_FALSE(trace.Contains("Client refused: 127.0.0.2:"));
}

TEST_F(SecureNetworkLayerTest, PlainTcpOnANetworkAddressIsWarnedAbout) {
  struct Case {
    const char* address;
    bool tls;
    bool warned;
  };
  // Plain TCP on all interfaces must warn; plain TCP on loopback and TLS on all interfaces must
  // not.
  for (const Case& c : {Case{"0.0.0.0", false, true}, Case{"127.0.0.1", false, false}, Case{"0.0.0.0", true, false}}) {
    SCOPED_TRACE(std::string(c.address) + (c.tls ? " with TLS" : " without TLS"));
    // A capture per case keeps one case's warning out of the next case's check.
    testsupport::TraceCapture trace;
    SetTls(c.tls);
    Start(c.address);
    EXPECT_EQ(trace.Contains("without TLS: whoever reaches this port"), c.warned);
    // SecurityWarning agrees with the trace: empty exactly when no warning was traced.
    EXPECT_EQ(m_layer.SecurityWarning().empty(), !c.warned);
    m_layer.StopServer();
  }
}

TEST_F(SecureNetworkLayerTest, ATlsClientGivesUpOnAPeerThatNeverAnswersTheHandshake) {
  // The listener accepts but never sends, so the client's handshake gets no answer.
  nettest::RawListener silent;
  std::string problem;
  auto credentials = platform::CTlsCredentials::Load(
      platform::CTlsCredentials::Side::kClient,
      {m_site.CaFile(), m_site.Files("agent").certificateFile, m_site.Files("agent").keyFile}, &problem);
  ASSERT_TRUE(credentials) << problem;
  platform::CSocketClient client;
  // The client allows its handshake at most 300 ms.
  client.SetTls(credentials, "localhost", 300ms);
  std::thread accepter([&] { EXPECT_GE(silent.Accept(), 0); });
  // Connect itself reports the timed-out handshake as an aborted connection, with the reason
  // readable from TlsFailure.
  EXPECT_EQ(client.Connect("127.0.0.1", std::to_string(silent.port())), platform::kWsaEConnAborted);
  EXPECT_EQ(client.TlsFailure(), "no TLS answer in time");
  EXPECT_FALSE(client.IsConnected());
  accepter.join();
}

TEST_F(SecureNetworkLayerTest, AClientThatNeverStartsItsHandshakeIsCutOffAtTheDeadline) {
  std::string problem;
  platform::CSocketServer::Options options;
  options.tls = platform::CTlsCredentials::Load(
      platform::CTlsCredentials::Side::kServer,
      {m_site.CaFile(), m_site.Files("server").certificateFile, m_site.Files("server").keyFile}, &problem);
  ASSERT_TRUE(options.tls) << problem;
  // The server allows one second for a client's handshake.
  options.handshakeSeconds = 1;
  // Records each refusal reason, and each accepted connection as "added", so the test can tell
  // which of the two happened.
  struct Refusals : platform::ISocketServerHandler {
    void OnConnectionRefused(const platform::SocketAddress&, const std::string& reason) override {
      waiter.Update([&] { reasons.push_back(reason); });
    }
    void OnAddConnection(platform::ConnectionId, const platform::SocketAddress&) override {
      waiter.Update([&] { reasons.push_back("added"); });
    }
    nettest::Waiter waiter;
    std::vector<std::string> reasons;
  } handler;
  platform::CSocketServer server(options);
  server.SetHandler(&handler);
  ASSERT_EQ(server.Listen("127.0.0.1", "0"), 0u);
  nettest::RawClient silent(server.LocalAddress().port);
  ASSERT_TRUE(silent.IsOpen());
  // Waits up to 5 seconds for the server to count the silent connection.
  for (int i = 0; i < 500 && server.ConnectionCount() == 0; ++i) std::this_thread::sleep_for(10ms);
  // Nothing is sent to a client that has not shown its certificate.
  EXPECT_EQ(server.Broadcast("<SerializableClass Type=\"CKeepAliveResponseInfo\"/>"), 1u);
  // Five seconds lies well past the one-second deadline, and the client sees no bytes at all.
  EXPECT_EQ(silent.Receive(1, 5s), "");
  EXPECT_TRUE(silent.WaitClosed(1s));
  ASSERT_TRUE(handler.waiter.WaitFor([&] { return !handler.reasons.empty(); }));
  // Only the refusal: a client that never completed its handshake is never added.
  EXPECT_EQ(handler.reasons, std::vector<std::string>{"no TLS handshake in time"});
  // The refusal is reported before the connection leaves the list.
  for (int i = 0; i < 500 && server.ConnectionCount() != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server.ConnectionCount(), 0u);
  server.Stop();
}

}  // namespace

namespace {

TEST_F(SecureNetworkLayerTest, BoundsComeFromTheSettingsAndOnlyACompleteMessageKeepsAQuietClientsPlace) {
  testsupport::TraceCapture trace;
  // At most two clients, and one second for a new client's first complete message.
  ASSERT_EQ(m_registry.SetDword(CSecuritySettings::kSecurityKey, "MaxClients", 2), platform::kErrorSuccess);
  ASSERT_EQ(m_registry.SetDword(CSecuritySettings::kSecurityKey, "FirstMessageSeconds", 1), platform::kErrorSuccess);
  Start();
  // served sends a keep-alive and waits up to 2 seconds for its answer.
  const auto served = [](XmlWireClient& client) {
    return client.Send(WireRecord("CKeepAliveRequestInfo", {})) &&
           client.WaitFor(OfType("CKeepAliveResponseInfo"), 2s).has_value();
  };
  XmlWireClient spoke(m_port);
  ASSERT_TRUE(served(spoke));
  // Half a message is not a message.
  XmlWireClient halfway(m_port);
  ASSERT_TRUE(halfway.Send("<SerializableClass Type=\"CKeepAliveRequestInfo\">"));
  // Both connections are reported before the newcomers start.
  ASSERT_TRUE(m_dispatcher.WaitForEvents(2));

  bool newcomerServed = false;
  const auto giveUp = std::chrono::steady_clock::now() + 20s;
  // Newcomers keep trying for up to 20 seconds: while two places are taken each is refused as one
  // too many, until halfway's first second passes without a complete message and its place is
  // freed.
  while (!newcomerServed && std::chrono::steady_clock::now() < giveUp) {
    XmlWireClient newcomer(m_port);
    newcomerServed = served(newcomer);
  }
  EXPECT_TRUE(newcomerServed);
  EXPECT_TRUE(halfway.WaitClosed());
  // The client that sent a complete message keeps its place.
  EXPECT_TRUE(served(spoke));
  EXPECT_TRUE(trace.Contains("(too many connections)"));
  EXPECT_TRUE(trace.Contains("(no message in time, place needed)"));
}

}  // namespace

namespace {

TEST_F(SecureNetworkLayerTest, TheClientSideOffersOnlyForwardSecretAeadSuitesInTls12) {
  std::string problem;
  auto credentials = platform::CTlsCredentials::Load(
      platform::CTlsCredentials::Side::kClient,
      {m_site.CaFile(), m_site.Files("agent").certificateFile, m_site.Files("agent").keyFile}, &problem);
  ASSERT_TRUE(credentials) << problem;
  const CCertificateFiles server = m_site.Files("server");
  struct Case {
    const char* serverSuite;  // the only one the peer accepts
    bool connects;
  };
  // The two CBC suites must be refused by the client, while the ECDHE ChaCha20-Poly1305 suite must
  // connect.
  for (const Case& c : {Case{"ECDHE-ECDSA-AES128-SHA256", false}, Case{"ECDHE-ECDSA-AES256-SHA", false},
                        Case{"ECDHE-ECDSA-CHACHA20-POLY1305", true}}) {
    SCOPED_TRACE(c.serverSuite);
    uint16_t port = 0;
    {
      // Closing the probe at the end of this block frees the port for openssl to take.
      nettest::RawListener probe;  // a port that was free a moment ago
      port = probe.port();
    }
    testsupport::StartedProgram peer;
    // openssl s_server speaks only TLS 1.2 with the single suite and, through -Verify 1, demands a
    // client certificate.
    ASSERT_TRUE(peer.Start("/usr/bin/openssl",
                           {"s_server", "-accept", std::to_string(port), "-tls1_2", "-cipher", c.serverSuite, "-cert",
                            server.certificateFile, "-key", server.keyFile, "-CAfile", m_site.CaFile(), "-Verify",
                            "1", "-quiet"}));
    bool listening = false;
    // Knocks for up to 100 × 50 ms, 5 seconds, until the peer accepts connections.
    for (int i = 0; i < 100 && !listening; ++i) {
      nettest::RawClient knock;
      listening = knock.Connect(port);
      if (!listening) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(listening);
    platform::CSocketClient client;
    client.SetTls(credentials, "localhost", 5s);
    const uint32_t connected = client.Connect("127.0.0.1", std::to_string(port));
    // On a mismatch the client's TLS failure text is printed.
    EXPECT_EQ(connected == 0, c.connects) << client.TlsFailure();
    client.Close();
  }
}

}  // namespace

namespace {

TEST_F(SecureNetworkLayerTest, ATlsClientThatStopsReadingIsCutAtThePlainBoundWhileTheOthersGetEverything) {
  SetTls(true);
  Start();
  XmlWireClient stalled;
  ASSERT_TRUE(stalled.Connect(m_port));
  // Small enough that the stream backs up soon.
  int small = 256 * 1024;
  // Set before the handshake, so the small buffer applies to all TLS traffic that follows.
  ASSERT_EQ(setsockopt(stalled.socket().fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  ASSERT_TRUE(stalled.StartTls(Client("agent")));
  XmlWireClient reader;
  ConnectTls(reader, Client("admin"));
  ASSERT_TRUE(m_dispatcher.WaitForEvents(2));

  // Half a queue never costs a client its place, however slow it is.
  ASSERT_EQ(BroadcastWhileReading(reader, kMessagesPerQueue / 2), kMessagesPerQueue / 2);
  EXPECT_EQ(m_layer.ClientCount(), 2u);
  // Far more than its queue and the socket buffers hold.
  const int count = 3 * kMessagesPerQueue;
  EXPECT_EQ(BroadcastWhileReading(reader, count), count);
  EXPECT_TRUE(stalled.WaitClosed());
  // The stalled client leaves the count only after its socket was closed, so the count is polled.
  EXPECT_TRUE(testsupport::Eventually([&] { return m_layer.ClientCount() == 1; }));
  // The one that read goes on being served.
  EXPECT_EQ(BroadcastWhileReading(reader, 4), 4);
}

TEST_F(SecureNetworkLayerTest, BroadcastsDuringAHandshakeFollowInOrderOrTheClientIsRefusedCleanly) {
  testsupport::TraceCapture trace;
  SetTls(true);
  Start();
  XmlWireClient present;
  ConnectTls(present, Client("admin"));
  ASSERT_TRUE(m_dispatcher.WaitForEvents(1));

  {
    // Connected, but its handshake not begun while the broadcasts go out.
    XmlWireClient late;
    ASSERT_TRUE(late.Connect(m_port));
    // The layer counts the late client before its handshake begins.
    ASSERT_TRUE(testsupport::Eventually([&] { return m_layer.ClientCount() == 2; }));
    // Eight broadcasts, ids 0 to 7 since this is the test's first round, go out before late starts
    // its handshake.
    ASSERT_EQ(BroadcastWhileReading(present, 8), 8);
    ASSERT_TRUE(late.StartTls(Client("agent")));
    // After the handshake late receives all eight, in their order.
    for (int i = 0; i < 8; ++i) {
      auto state = late.WaitFor(OfType("CCallStateInfo"));
      ASSERT_TRUE(state);
      EXPECT_EQ((*state)["CallID"], std::to_string(i));
    }
    // late is reported connected only once its handshake is done, as the second event.
    ASSERT_TRUE(m_dispatcher.WaitForEvents(2));
    EXPECT_EQ(BroadcastWhileReading(late, 4), 4);
  }
  // Leaving the block closes late, so the count drops back to one.
  ASSERT_TRUE(testsupport::Eventually([&] { return m_layer.ClientCount() == 1; }));

  // More than a queue while it waits: refused before anything is sent, and
  // the other keeps its broadcasts.
  XmlWireClient flooded;
  ASSERT_TRUE(flooded.Connect(m_port));
  ASSERT_TRUE(testsupport::Eventually([&] { return m_layer.ClientCount() == 2; }));
  // kMessagesPerQueue + 8 messages exceed what may wait for a client before its handshake, so
  // flooded is refused.
  EXPECT_EQ(BroadcastWhileReading(present, kMessagesPerQueue + 8), kMessagesPerQueue + 8);
  EXPECT_TRUE(testsupport::Eventually([&] { return m_layer.ClientCount() == 1; }));
  // The handshake result is not checked; the connection must end closed.
  flooded.StartTls(Client("agent"));
  EXPECT_TRUE(flooded.WaitClosed());
  EXPECT_TRUE(trace.Contains("Client refused: 127.0.0.1:"));
  EXPECT_TRUE(trace.Contains("too much output waiting for the TLS handshake"));
  // Only present and late were ever reported; flooded never was.
  EXPECT_EQ(m_dispatcher.Events(), (std::vector<std::string>{"connected", "connected"}));
  // present keeps receiving after the refusal.
  EXPECT_EQ(BroadcastWhileReading(present, 4), 4);
}

}  // namespace
