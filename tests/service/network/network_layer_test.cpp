/*
 * Exercises CNetworkLayerImpl over loopback TCP. The fixture hands the layer a
 * RecordingNetworkDispatcher, starts it on port 0 and keeps the port the system chose, and each
 * test talks to it through XmlWireClient sockets. The tests cover several records in one send,
 * messages split across sends on two connections, bad input, configurations that cannot be applied
 * or saved, a client that stops reading, a churn of short-lived connections, and start, stop and
 * bind failure. Tests wait on the dispatcher's counters or on the clients' own reads. RoundTrip
 * also serves as a barrier, because one connection's messages are handled in order.
 */
#include "service/network/network_layer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service/records/call_state_info.h"
#include "support/temp_root.h"
#include "support/trace_capture.h"
#include "recording_network_dispatcher.h"
#include "xml_wire_client.h"

namespace {

using namespace std::chrono_literals;
using wiretest::OfType;
using wiretest::WireRecord;
using wiretest::XmlWireClient;

using Layer = CNetworkLayerImpl<INetworkMessageDispatcher>;

// Builds one complete CCallActionInfo record with RequestID fixed at "1"; callers pass their own
// call id so each round trip can be told apart, and the action defaults to CALLACTION_DROP.
std::string ActionText(const std::string& callId, const std::string& action = "CALLACTION_DROP") {
  return WireRecord("CCallActionInfo", {{"CallID", callId}, {"RequestID", "1"}, {"CallAction", action}});
}

class NetworkLayerTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    {
      // The lock lives only in this block, so it is released before StartServer reads the
      // configuration; port "0" lets the system pick a free port.
      auto lock = m_store.lock();
      m_store.configuration().SocketBindingPort.set("0");
    }
    // Set before starting so that connections arriving right after the start are already reported
    // to the recorder.
    m_layer.setDispatcher(&m_dispatcher);
    ASSERT_TRUE(m_layer.StartServer());
    // Read after StartServer because with port 0 the real port is only known once the socket is
    // bound.
    m_port = m_layer.GetLocalAddress().port;
  }

  // Sends an action from `client` and waits until the layer handed it on,
  // so everything the client sent before has been handled.
  void RoundTrip(XmlWireClient& client, const std::string& callId) {
    // Counting from the current size makes the wait below mean exactly one more action, whatever
    // earlier steps delivered.
    const std::size_t before = m_dispatcher.Actions().size();
    ASSERT_TRUE(client.Send(ActionText(callId)));
    ASSERT_TRUE(m_dispatcher.WaitForActions(before + 1));
    // The newest recorded action must be the one just sent.
    EXPECT_EQ(m_dispatcher.Actions().back().callId, callId);
  }

  CServerConfigurationStore m_store;
  RecordingNetworkDispatcher m_dispatcher;
  // Declared after the store and the dispatcher, so it is built after them and destroyed before
  // them.
  Layer m_layer{m_store};
  uint16_t m_port = 0;
};

TEST_F(NetworkLayerTest, DecodesEveryClientMessageInOrderAndAnswersKeepAlivesToAll) {
  testsupport::TraceCapture trace;
  XmlWireClient first(m_port);
  XmlWireClient second(m_port);
  // Both connections must be reported before anything is sent, so the two "connected" events lead
  // the expected event list.
  ASSERT_TRUE(m_dispatcher.WaitForEvents(2));

  // Several messages in one send, one of them of a class the service does
  // not know and one naming an action that does not exist.
  ASSERT_TRUE(first.Send(
      WireRecord("CCallActionInfo", {{"CallID", "c1"},
                                     {"RequestID", "12"},
                                     {"CallAction", "CALLACTION_HOLD"},
                                     {"PhoneNumber", "<0&1>"},
                                     {"GroupID", "g"}}) +
      WireRecord("CClientRequestInfo", {{"RequestID", "3"}, {"Param1", "Line 2"}, {"ClientRequest", "REQUEST_TAPIRESTART"}}) +
      WireRecord("CSomethingElseInfo", {{"CallID", "ignored"}}) +
      WireRecord("CUserStateInfo", {{"TAC", "1"}, {"DisplayName", "Anna"}, {"UserStateString", "away"}}) +
      ActionText("c2", "CALLACTION_JUGGLE")));
  // Only two of the five records are actions; once both arrived, the records between them were
  // handled too, since one connection's input is decoded in order.
  ASSERT_TRUE(m_dispatcher.WaitForActions(2));

  const std::vector<RecordingNetworkDispatcher::Action> actions = m_dispatcher.Actions();
  EXPECT_EQ(actions[0].callId, "c1");
  EXPECT_EQ(actions[0].requestId, 12);
  EXPECT_EQ(actions[0].code, CCallAction::CALLACTION_HOLD);
  EXPECT_EQ(actions[0].number, "<0&1>");
  // CALLACTION_JUGGLE names no known action, yet the record still reaches the dispatcher, with
  // code 0.
  EXPECT_EQ(actions[1].code, 0);
  // CSomethingElseInfo leaves no event at all, and REQUEST_TAPIRESTART reaches the dispatcher as
  // code 4 followed by its Param1.
  EXPECT_EQ(m_dispatcher.Events(),
            (std::vector<std::string>{"connected", "connected", "action c1", "request 4 Line 2", "user Anna",
                                      "action c2"}));

  // One client asks; every client hears the answer.
  ASSERT_TRUE(second.Send(WireRecord("CKeepAliveRequestInfo", {})));
  // Only the second client asked, yet both must find the answer as their very next message.
  for (XmlWireClient* client : {&first, &second}) {
    std::optional<wiretest::WireMessage> answer = client->Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, "CKeepAliveResponseInfo");
    EXPECT_TRUE(answer->members.empty());
  }
  // The unknown class is not lost without a word: its name is written to the trace.
  EXPECT_TRUE(trace.Contains("ClassName: CSomethingElseInfo"));
  EXPECT_TRUE(trace.Contains("Client connected: 127.0.0.1:"));
  EXPECT_TRUE(trace.Contains("UserStateInfo: From Anna"));
}

TEST_F(NetworkLayerTest, MessagesOfTwoClientsArrivingInPiecesAreNeverSpliced) {
  XmlWireClient first(m_port);
  XmlWireClient second(m_port);
  const std::string a = ActionText("from-first");
  const std::string b = ActionText("from-second");
  // Pieces interleaved in time; the first client's cut falls inside the
  // closing tag.
  const std::size_t cutA = a.size() - 8;
  // The second client's record is cut in its middle.
  const std::size_t cutB = b.size() / 2;
  ASSERT_TRUE(first.Send(a.substr(0, cutA)));
  // The pauses make it likely that each piece arrives in its own read, so the layer holds partial
  // input of both connections at once.
  std::this_thread::sleep_for(30ms);
  ASSERT_TRUE(second.Send(b.substr(0, cutB)));
  std::this_thread::sleep_for(30ms);
  ASSERT_TRUE(first.Send(a.substr(cutA)));
  std::this_thread::sleep_for(30ms);
  ASSERT_TRUE(second.Send(b.substr(cutB)));
  // Waits until both records were completed from their pieces.
  ASSERT_TRUE(m_dispatcher.WaitForActions(2));

  std::vector<std::string> ids;
  for (const auto& action : m_dispatcher.Actions()) ids.push_back(action.callId);
  // The two connections are served independently, in either order.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"from-first", "from-second"}));
}

TEST_F(NetworkLayerTest, BadInputIsDroppedAndOnlyAnEndlessMessageCostsTheClientItsConnection) {
  struct Case {
    const char* name;
    std::string input;
    bool disconnected;
  };
  // endless is kDefaultPendingLimit plus 64 KiB of 'x' with no closing tag, so the unfinished
  // message grows past the framer's pending limit.
  const std::string endless(CMessageFramer::kDefaultPendingLimit + 64 * 1024, 'x');
  const Case cases[] = {
      {"garbage", "\x01\x02 hello <<<</SerializableClass>\n", false},
      {"not well-formed", "<SerializableClass Type=\"CCallActionInfo\"><Member Name=\"CallID\">x</SerializableClass>",
       false},
      {"unknown class", WireRecord("CFutureInfo", {{"CallID", "future"}}), false},
      {"nothing at all", "", false},
      {"a mebibyte without closing tag", "<SerializableClass Type=\"CCallActionInfo\">" + endless, true},
  };

  // The bystander stays connected through every case, showing that one client's bad input does not
  // disturb another connection.
  XmlWireClient bystander(m_port);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmlWireClient client(m_port);
    client.Send(c.input);  // may fail once the service has closed
    // Only the endless case expects the service to close the connection; the others must still
    // serve a normal action afterwards on the same socket.
    if (c.disconnected) {
      EXPECT_TRUE(client.WaitClosed());
    } else {
      RoundTrip(client, std::string("after ") + c.name);
    }
    RoundTrip(bystander, std::string("bystander ") + c.name);
  }
  // Only the round trips came through.
  EXPECT_EQ(m_dispatcher.Actions().size(), 2 * std::size(cases) - 1);
}

TEST_F(NetworkLayerTest, ConfigurationThatCannotBeTakenChangesNothingAndIsNotSent) {
  {
    // A known default name and one registered address are saved first, so the file and toXML()
    // give a baseline that every refused case must leave unchanged.
    auto lock = m_store.lock();
    m_store.configuration().DefaultAddressName.set("Kept");
    m_store.configuration().registerAddress("Line A");
  }
  ASSERT_TRUE(m_store.SaveConfiguration());
  const std::string before = m_store.toXML();
  const std::filesystem::path file = m_store.getConfigFileName();

  std::string tooManyLines = "<SerializableClass Type=\"CServerConfiguration\"><Collection Name=\"TAPIAddresses\">";
  // The loop runs kMaxLines + 1 times, one address entry beyond the bound.
  for (std::size_t i = 0; i <= CServerConfiguration::kMaxLines; ++i) tooManyLines += "<Class/>";
  tooManyLines += "</Collection></SerializableClass>";
  // A valid configuration that sets only the default name; the blocked case and the final step
  // both send it.
  const std::string replacement = WireRecord("CServerConfiguration", {{"DefaultAddressName", "Taken"}});

  struct Case {
    const char* name;
    std::string text;
    bool fileBlocked;  // the file cannot be replaced
  };
  const Case cases[] = {
      {"not well-formed", "<SerializableClass Type=\"CServerConfiguration\"><Member></SerializableClass>", false},
      {"beyond its bounds", tooManyLines, false},
      {"cannot be saved", replacement, true},
  };
  XmlWireClient sender(m_port);
  XmlWireClient listener(m_port);
  // Keep-alive answers go to every client: the listener must be in first.
  ASSERT_TRUE(m_dispatcher.WaitForEvents(2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fileBlocked) {
      // A folder with content of the file's name cannot be renamed over.
      std::filesystem::remove(file);
      std::filesystem::create_directories(file / "in the way");
    }
    ASSERT_TRUE(sender.Send(c.text));
    // The keep-alive answer is the next message: no configuration came first.
    ASSERT_TRUE(sender.Send(WireRecord("CKeepAliveRequestInfo", {})));
    // Both clients' next message being the keep-alive answer shows that no configuration was
    // broadcast to either of them.
    for (XmlWireClient* client : {&sender, &listener}) {
      std::optional<wiretest::WireMessage> next = client->Next();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->type, "CKeepAliveResponseInfo");
    }
    // The in-memory configuration is compared as XML against the saved baseline.
    EXPECT_EQ(m_store.toXML(), before);
  }

  // Once the file can be written again the same configuration is taken.
  std::filesystem::remove_all(file);
  ASSERT_TRUE(sender.Send(replacement));
  for (XmlWireClient* client : {&sender, &listener}) {
    std::optional<wiretest::WireMessage> next = client->Next();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->type, "CServerConfiguration");
    EXPECT_EQ((*next)["DefaultAddressName"], "Taken");
  }
  // A fresh store reads the saved file, so this checks what reached disk, not what the running
  // store holds.
  CServerConfigurationStore reread;
  ASSERT_TRUE(reread.LoadConfiguration());
  EXPECT_EQ(reread.getDefaultAddressName(), "Taken");
  auto lock = reread.lock();
  // The replacement carried no TAPIAddresses and the saved file has none, so "Line A" is gone: a
  // received configuration replaces the old one as a whole.
  EXPECT_EQ(reread.configuration().TAPIAddresses.size(), 0u);
}

TEST_F(NetworkLayerTest, ClientThatStopsReadingIsDroppedWhileTheOthersGetEverything) {
  XmlWireClient stalled(m_port);
  // Small enough that the stream backs up soon, not so small that the
  // kernel holds back segments when the client reads in the end.
  int small = 256 * 1024;
  // A smaller receive buffer on the stalled socket fills sooner, so the layer's queue for that
  // client fills soon too.
  ASSERT_EQ(setsockopt(stalled.socket().fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  XmlWireClient reader(m_port);
  ASSERT_TRUE(m_dispatcher.WaitForEvents(2));

  // Far more than the stalled client's queue and socket buffers hold.
  CCallStateInfo state;
  state.CallerIDName.set(std::string(64 * 1024, 'n'));
  // count is four times the number of 64 KiB messages that fit in one client's queue bound, so the
  // stalled client must overflow while the reader keeps up.
  const int count = static_cast<int>(4 * Layer::kMaxQueuedBytesPerClient / (64 * 1024));
  std::atomic<int> received{0};
  std::thread reading([&] {
    while (received < count) {
      std::optional<wiretest::WireMessage> message = reader.Next();
      // If Next yields nothing the thread ends early, received stays below count and the check
      // after the join fails.
      if (!message) return;
      // Counting only the CallID that equals the number received so far makes a lost or reordered
      // message stop the count short.
      if (message->type == "CCallStateInfo" && message->members.at("CallID") == std::to_string(received.load())) {
        ++received;
      }
    }
  });
  for (int i = 0; i < count; ++i) {
    // Paced so the reading client is never a full queue behind.
    while (received < i - 16) std::this_thread::sleep_for(1ms);
    state.CallID.set(std::to_string(i));
    ASSERT_TRUE(m_layer.BroadcastMessage(state));
  }
  reading.join();
  EXPECT_EQ(received, count);
  EXPECT_TRUE(stalled.WaitClosed());
  // Only the reader remains once the stalled client was dropped.
  EXPECT_EQ(m_layer.ClientCount(), 1u);
}

TEST_F(NetworkLayerTest, ClientsComingAndGoingInALoopLeaveNothingBehind) {
  testsupport::TraceCapture trace;
  XmlWireClient steady(m_port);
  constexpr int kRounds = 300;
  for (int i = 0; i < kRounds; ++i) {
    XmlWireClient passing(m_port);
    // Some leave half a message behind, some reset instead of closing.
    if (i % 3 == 1) passing.Send(ActionText("half").substr(0, 40));
    // Over every six rounds the two conditions give all four endings: rounds 0 and 2 reset, 1
    // leaves half a message and closes, 3 and 5 just close, 4 leaves half a message and resets.
    if (i % 2 == 0) passing.socket().Reset();
  }
  RoundTrip(steady, "still served");
  nettest::Waiter settled;
  // Both counts may settle only after the round trip, so they are polled until only steady
  // remains, as a client and as a pending connection.
  ASSERT_TRUE(settled.WaitFor([&] { return m_layer.ClientCount() == 1 && m_layer.PendingConnections() == 1; }));
  // None of the half messages ever became an action; only steady's round trip did.
  EXPECT_EQ(m_dispatcher.Actions().size(), 1u);

  // Stopping closes the remaining client and leaves no pending connection.
  m_layer.StopServer();
  EXPECT_TRUE(steady.WaitClosed());
  EXPECT_EQ(m_layer.PendingConnections(), 0u);
  EXPECT_TRUE(trace.Contains("Client disconnected"));
  EXPECT_TRUE(trace.Contains("Server Down!"));
}

TEST_F(NetworkLayerTest, TakenPortFailsTheStartAndBroadcastNeedsAListenerButNoClient) {
  testsupport::TraceCapture trace;
  // While the server listens, broadcasting to zero clients still counts as success; after the stop
  // the same call fails.
  EXPECT_TRUE(m_layer.BroadcastMessage(CCallStateInfo()));
  m_layer.StopServer();
  EXPECT_TRUE(trace.Contains("Server Down!"));
  EXPECT_FALSE(m_layer.BroadcastMessage(CCallStateInfo()));
  // The configuration still says port 0, so the restart may get another port; the expected trace
  // line is built from the new one.
  ASSERT_TRUE(m_layer.StartServer());
  const std::string running = "Server Running on: 0.0.0.0:" + std::to_string(m_layer.GetLocalAddress().port);
  // Polls for up to 500 × 10 ms, 5 seconds, because the running line may be traced after
  // StartServer returns.
  for (int i = 0; i < 500 && !trace.Contains(running); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(trace.Contains(running));

  // The running layer holds its port on every interface.
  CServerConfigurationStore other;
  {
    auto lock = other.lock();
    // The second store asks for the very port the running layer holds, so its start must fail.
    other.configuration().SocketBindingPort.set(std::to_string(m_layer.GetLocalAddress().port));
  }
  Layer second(other);
  EXPECT_FALSE(second.StartServer());
  EXPECT_TRUE(trace.Contains("Failed to start server"));
  // A layer that never started listening refuses to broadcast.
  EXPECT_FALSE(second.BroadcastMessage(CCallStateInfo()));
}

}  // namespace
