/*
 * Exercises CSocketServer end to end over real loopback sockets: callback order, echo and
 * broadcast delivery, how resets, orderly closes and Stop are reported, behaviour when file
 * descriptors run out, Listen errors and the bound on each connection's send queue.
 * RecordingHandler appends each callback to an ordered event list under its Waiter and can echo
 * received data back through the server. Tests first wait on counts and then inspect the lists
 * under the same mutex. SocketServerTest attaches the handler before Listen and returns the bound
 * port for RawClient to connect to.
 */
#include "platform/net/socket_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "loopback.h"
#include "platform/net/socket_errors.h"
#include "support/open_descriptors.h"
#include "support/temp_root.h"

namespace {

using namespace nettest;
using platform::ConnectionId;
using platform::CSocketServer;
using platform::SocketAddress;

// Records every callback in order; optionally echoes received data.
class RecordingHandler : public platform::ISocketServerHandler {
 public:
  // When set, OnDataReceived sends the received bytes back to the same connection; tests that only
  // count events leave it null.
  CSocketServer* echoTo = nullptr;

  void OnThreadBegin(const SocketAddress& local) override { Add("begin " + local.host); }
  void OnThreadExit() override { Add("exit"); }
  void OnServerLoopEntered() override { Add("loop-entered"); }
  void OnServerLoopLeft() override { Add("loop-left"); }
  // open is updated together with the event and the peer, so WaitOpen never sees a count whose
  // peer is not yet recorded.
  void OnAddConnection(ConnectionId id, const SocketAddress& peer) override {
    waiter.Update([&] {
      events.push_back("add");
      peers[id] = peer;
      ++open;
    });
  }
  void OnConnectionRemoved(ConnectionId id, const SocketAddress&) override {
    waiter.Update([&] {
      events.push_back("removed");
      --open;
      removed.push_back(id);
    });
  }
  // Copies the bytes before taking the lock, and the echo is sent after Waiter::Update has
  // released it.
  void OnDataReceived(ConnectionId id, const uint8_t* data, size_t length, const SocketAddress&) override {
    const std::string text(reinterpret_cast<const char*>(data), length);
    waiter.Update([&] {
      // Only a connection's first chunk adds "data", since one send may arrive in several
      // callbacks; later chunks are only appended.
      if (received[id].empty()) events.push_back("data");
      received[id] += text;
    });
    if (echoTo) echoTo->Send(id, text);
  }
  void OnConnectionFailure(uint32_t error, const SocketAddress*) override { Add("failure " + std::to_string(error)); }
  void OnConnectionDropped(ConnectionId id, const SocketAddress&, uint32_t error) override {
    waiter.Update([&] {
      events.push_back("dropped");
      dropped[id] = error;
    });
  }
  void OnConnectionError(ConnectionId, uint32_t error) override { Add("error " + std::to_string(error)); }

  void Add(const std::string& event) {
    waiter.Update([&] { events.push_back(event); });
  }
  // Reads events without locking, so callers hold waiter.mutex() while they use it.
  bool Has(const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
  }

  Waiter waiter;
  std::vector<std::string> events;
  std::map<ConnectionId, SocketAddress> peers;
  std::map<ConnectionId, std::string> received;
  std::map<ConnectionId, uint32_t> dropped;
  std::vector<ConnectionId> removed;
  int open = 0;
};

using testsupport::OpenDescriptors;

class SocketServerTest : public testsupport::SystemRootTest {
 protected:
  // Port "0" asks for any free port; the port actually bound is returned.
  uint16_t StartServer(const char* address = "127.0.0.1") {
    m_server.SetHandler(&m_handler);
    EXPECT_EQ(m_server.Listen(address, "0"), 0u);
    return m_server.LocalAddress().port;
  }
  bool WaitOpen(int count) {
    return m_handler.waiter.WaitFor([&] { return m_handler.open == count; });
  }

  RecordingHandler m_handler;
  CSocketServer m_server;
};

TEST_F(SocketServerTest, EchoesEachClientsDataInOrderAndAnnouncesTheClientFirst) {
  m_handler.echoTo = &m_server;
  const uint16_t port = StartServer("0.0.0.0");  // every interface, so loopback too
  std::vector<RawClient> clients;
  for (int i = 0; i < 4; ++i) clients.emplace_back(port);
  std::string expected[4];
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < 4; ++i) {
      // Each piece names its client and round, so a mix-up between connections or rounds shows in
      // the comparison.
      const std::string piece = "<m c=\"" + std::to_string(i) + "\" n=\"" + std::to_string(round) + "\"/>";
      expected[i] += piece;
      ASSERT_TRUE(clients[i].SendAll(piece));
    }
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(clients[i].Receive(expected[i].size()), expected[i]);
  std::lock_guard lock(m_handler.waiter.mutex());
  // OnThreadBegin reports the bound local address, here the wildcard.
  EXPECT_EQ(m_handler.events[0], "begin 0.0.0.0");
  EXPECT_EQ(m_handler.events[1], "loop-entered");
  EXPECT_EQ(m_handler.events[2], "add");  // before any data of that client
  ASSERT_EQ(m_handler.peers.size(), 4u);
  // Clients reach the wildcard listener over loopback, so every peer host is 127.0.0.1.
  for (const auto& [id, peer] : m_handler.peers) EXPECT_EQ(peer.host, "127.0.0.1");
}

TEST_F(SocketServerTest, ReportsResetAndOrderlyCloseAsDroppedAndKeepsServingOthers) {
  m_handler.echoTo = &m_server;
  const uint16_t port = StartServer();
  RawClient resetting(port), closing(port), staying(port);
  ASSERT_TRUE(WaitOpen(3));
  ASSERT_TRUE(resetting.SendAll("a"));
  ASSERT_TRUE(closing.SendAll("b"));
  // Both one-byte messages have arrived, so each connection id can be told apart by its data.
  ASSERT_TRUE(m_handler.waiter.WaitFor([&] { return m_handler.received.size() == 2; }));
  std::map<std::string, ConnectionId> byData;
  {
    std::lock_guard lock(m_handler.waiter.mutex());
    for (const auto& [id, text] : m_handler.received) byData[text] = id;
  }
  EXPECT_EQ(closing.Receive(1), "b");  // unread data would turn the close into a reset
  // An abortive close must come back through OnConnectionDropped with the reset code, while the
  // orderly close reports 0.
  resetting.Reset();
  closing.Close();
  ASSERT_TRUE(WaitOpen(1));
  {
    std::lock_guard lock(m_handler.waiter.mutex());
    EXPECT_EQ(m_handler.dropped.at(byData["a"]), platform::kWsaEConnReset);
    EXPECT_EQ(m_handler.dropped.at(byData["b"]), 0u);
    // A reset is reported as a drop only, not also as a connection error.
    EXPECT_FALSE(m_handler.Has("error " + std::to_string(platform::kWsaEConnReset)));
  }
  EXPECT_EQ(m_server.ConnectionCount(), 1u);
  ASSERT_TRUE(staying.SendAll("still here"));
  EXPECT_EQ(staying.Receive(10), "still here");
}

TEST_F(SocketServerTest, BroadcastReachesEveryClientInOrder) {
  const uint16_t port = StartServer();
  // The count Broadcast returns matches the number of connections: 0 here, 50 below.
  EXPECT_EQ(m_server.Broadcast("nobody listens"), 0u);
  std::vector<RawClient> clients;
  for (int i = 0; i < 50; ++i) clients.emplace_back(port);
  ASSERT_TRUE(WaitOpen(50));
  std::string expected;
  for (int n = 0; n < 100; ++n) {
    const std::string message = "<SerializableClass n=\"" + std::to_string(n) + "\"></SerializableClass>\n";
    expected += message;
    EXPECT_EQ(m_server.Broadcast(message), 50u);
  }
  // Each client gets all 100 messages joined, in broadcast order.
  for (auto& client : clients) EXPECT_EQ(client.Receive(expected.size()), expected);
}

TEST_F(SocketServerTest, BroadcastStaysWholeAndOrderedWhileClientsComeAndGo) {
  const uint16_t port = StartServer();
  RawClient steady(port);
  ASSERT_TRUE(WaitOpen(1));
  std::atomic<bool> churn{true};
  // Connects and disconnects 300 times, resetting every odd one, so connections are added and
  // removed while the broadcasts run.
  std::thread churner([&] {
    for (int i = 0; i < 300 && churn; ++i) {
      RawClient passing(port);
      if (i % 2) passing.Reset();
    }
  });
  std::vector<std::thread> senders;
  for (int s = 0; s < 2; ++s) {
    // Two threads broadcast at the same time; only the order within each sender is defined.
    senders.emplace_back([&, s] {
      for (int n = 0; n < 500; ++n) m_server.Broadcast("[" + std::to_string(s) + ":" + std::to_string(n) + "]");
    });
  }
  for (auto& sender : senders) sender.join();
  churn = false;
  churner.join();
  // Whatever interleaving, each sender's messages arrive whole and in order.
  std::string all;
  for (int s = 0; s < 2; ++s) {
    for (int n = 0; n < 500; ++n) all += "[" + std::to_string(s) + ":" + std::to_string(n) + "]";
  }
  const std::string received = steady.Receive(all.size());
  // Equal length shows no message was lost, duplicated or cut off.
  ASSERT_EQ(received.size(), all.size());
  int next[2] = {0, 0};
  // Splits the stream at each ']'; an item such as "1:42" gives sender 1 and number 42, which must
  // be the next one expected from that sender.
  for (size_t at = 0; at < received.size();) {
    const size_t end = received.find(']', at);
    ASSERT_NE(end, std::string::npos);
    const std::string item = received.substr(at + 1, end - at - 1);
    const int sender = item[0] - '0';
    ASSERT_TRUE(sender == 0 || sender == 1) << item;
    EXPECT_EQ(item.substr(2), std::to_string(next[sender]++));
    at = end + 1;
  }
  // Each sender's 500 messages arrived, none missing at the end.
  EXPECT_EQ(next[0], 500);
  EXPECT_EQ(next[1], 500);
}

TEST_F(SocketServerTest, HoldsAThousandConnectionsAndStopClosesThemAll) {
  constexpr int kClients = 1000;
  // Client and server ends both live in this process, so 1000 connections need about 2000
  // descriptors; asking for 3000 and requiring 2100 leaves room for the rest.
  ASSERT_GE(RaiseOpenFileLimit(3 * kClients), size_t{2 * kClients + 100});
  const uint16_t port = StartServer();
  std::vector<RawClient> clients;
  clients.reserve(kClients);
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back(port);
    ASSERT_TRUE(clients.back().IsOpen()) << i;
  }
  ASSERT_TRUE(WaitOpen(kClients));
  EXPECT_EQ(m_server.ConnectionCount(), size_t{kClients});
  EXPECT_EQ(m_server.Broadcast("hello all\n"), size_t{kClients});
  for (auto& client : clients) ASSERT_EQ(client.Receive(10), "hello all\n");

  // Run on another thread so a hanging Stop fails after 20 s instead of blocking the test.
  auto stopped = std::async(std::launch::async, [&] { m_server.Stop(); });
  ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready) << "Stop hangs with connections open";
  EXPECT_FALSE(m_server.IsListening());
  for (auto& client : clients) EXPECT_TRUE(client.WaitClosed(5s));
  std::lock_guard lock(m_handler.waiter.mutex());
  EXPECT_EQ(m_handler.open, 0);
  EXPECT_EQ(m_handler.dropped.size(), size_t{kClients});
  // Connections closed by Stop are reported as dropped with kWsaENotSock, not 0.
  for (const auto& [id, error] : m_handler.dropped) EXPECT_EQ(error, platform::kWsaENotSock);
  EXPECT_EQ(m_handler.events.back(), "exit");  // after every connection was removed
  // OnThreadExit comes exactly once, after every removal.
  EXPECT_EQ(std::count(m_handler.events.begin(), m_handler.events.end(), "exit"), 1);
}

TEST_F(SocketServerTest, StopWithoutClientsEndsTheLoopAndCanListenAgain) {
  const uint16_t port = StartServer();
  m_server.Stop();
  {
    std::lock_guard lock(m_handler.waiter.mutex());
    // Without clients Stop yields just the four thread and loop events, in this order.
    EXPECT_EQ(m_handler.events, (std::vector<std::string>{"begin 127.0.0.1", "loop-entered", "loop-left", "exit"}));
  }
  EXPECT_FALSE(RawClient(port).IsOpen());
  EXPECT_EQ(m_server.Broadcast("x"), 0u);
  // Listening again on the same port number shows Stop released the listening socket.
  EXPECT_EQ(m_server.Listen("127.0.0.1", std::to_string(port)), 0u);  // the port is free again
  RawClient again(port);
  EXPECT_TRUE(WaitOpen(1));
}

TEST_F(SocketServerTest, OutOfDescriptorsItClosesTheWaitingClientKeepsListeningAndServesOnceThereAreSome) {
  class Refusals : public RecordingHandler {
   public:
    void OnConnectionRefused(const SocketAddress&, const std::string& reason) override { Add("refused " + reason); }
  } handler;
  // Counted before the server listens, so the last check shows Stop gave back every descriptor the
  // server opened.
  const size_t before = OpenDescriptors();
  {
    m_server.SetHandler(&handler);
    ASSERT_EQ(m_server.Listen("127.0.0.1", "0"), 0u);
    const uint16_t port = m_server.LocalAddress().port;
    RawClient first(port);
    ASSERT_TRUE(handler.waiter.WaitFor([&] { return handler.open == 1; }));
    // With no descriptor left the server cannot take the next connections.
    std::vector<int> late;
    // Made before the limit is lowered: connect needs no new descriptor, so these can still reach
    // the server afterwards.
    for (int i = 0; i < 3; ++i) {
      late.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      ASSERT_GE(late.back(), 0);
    }
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor number; closing it again leaves that number free.
    const int lowestFree = dup(late[0]);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit tight = saved;
    // A limit equal to the lowest free number makes every new descriptor fail: if 9 is the lowest
    // free, a limit of 9 allows only 0 to 8, all in use, so the server cannot get one to accept
    // with.
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = true;
    // Connects the three ready-made sockets; they wait at the listener while the server has no
    // descriptor to accept them with.
    for (int fd : late) connected = connected && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // Each waiting client is taken and closed at once rather than left to
    // wake the server again and again.
    bool allClosed = true;
    for (int fd : late) {
      char byte = 0;
      pollfd closed{fd, POLLIN, 0};
      // Readable within 10 s with recv giving end of file or an error means the server closed that
      // connection.
      allClosed = allClosed && poll(&closed, 1, 10000) == 1 && recv(fd, &byte, 1, 0) <= 0;
    }
    // Restored before the sockets are closed and before any assertion, so a failed check does not
    // leave the process unable to open descriptors.
    setrlimit(RLIMIT_NOFILE, &saved);
    for (int fd : late) close(fd);
    ASSERT_TRUE(connected);
    EXPECT_TRUE(allClosed);
    EXPECT_TRUE(m_server.IsListening());
    // Descriptors are back: the next client is served, the first never left.
    RawClient next(port);
    ASSERT_TRUE(handler.waiter.WaitFor([&] { return handler.open == 2; }));
    {
      std::lock_guard lock(handler.waiter.mutex());
      EXPECT_EQ(std::count(handler.events.begin(), handler.events.end(), "refused out of descriptors"), 1)
          << "one report for the burst";
      // Running out of descriptors neither ends the server thread nor reports a connection
      // failure.
      EXPECT_FALSE(handler.Has("exit"));
      EXPECT_EQ(std::count_if(handler.events.begin(), handler.events.end(),
                              [](const std::string& e) { return e.rfind("failure", 0) == 0; }),
                0);
    }
    // Stopped inside the block so first and next are closed before descriptors are counted again.
    m_server.Stop();
    EXPECT_TRUE(first.WaitClosed());
  }
  // The inner block has ended here, so the clients' sockets are closed too and only the server's
  // could make a difference.
  EXPECT_EQ(OpenDescriptors(), before) << "the stopped server still holds descriptors";
}

TEST_F(SocketServerTest, StopWaitsForARunningCallbackAndNothingComesAfterIt) {
  class SlowHandler : public RecordingHandler {
   public:
    // Fulfilled from the first OnDataReceived to tell the test the slow callback is under way;
    // announced keeps set_value from running twice.
    std::promise<void> entered;
    std::atomic<bool> announced{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> lateCallbacks{0};
    void OnDataReceived(ConnectionId id, const uint8_t* data, size_t length, const SocketAddress& peer) override {
      // stopped is set only after Stop returns, so any callback counted here came too late.
      if (stopped) ++lateCallbacks;
      if (!announced.exchange(true)) entered.set_value();
      std::this_thread::sleep_for(300ms);  // a slow consumer still at work when Stop comes
      RecordingHandler::OnDataReceived(id, data, length, peer);
    }
    void OnConnectionRemoved(ConnectionId id, const SocketAddress& peer) override {
      if (stopped) ++lateCallbacks;
      RecordingHandler::OnConnectionRemoved(id, peer);
    }
    void OnThreadExit() override {
      if (stopped) ++lateCallbacks;
      RecordingHandler::OnThreadExit();
    }
  } slow;
  // A local server declared after slow, so it is destroyed before its handler.
  CSocketServer server;
  server.SetHandler(&slow);
  ASSERT_EQ(server.Listen("127.0.0.1", "0"), 0u);
  RawClient client(server.LocalAddress().port);
  ASSERT_TRUE(client.SendAll("once"));
  // Stop is called only once the callback is inside its 300 ms sleep.
  ASSERT_EQ(slow.entered.get_future().wait_for(10s), std::future_status::ready);
  server.Stop();
  slow.stopped = true;
  // Gives a stray callback time to show up before the count is checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(slow.lateCallbacks.load(), 0);
  std::lock_guard lock(slow.waiter.mutex());
  // The data is recorded after the sleep, so its presence proves Stop waited for the callback.
  ASSERT_EQ(slow.received.size(), 1u) << "the running callback was let finish";
  EXPECT_EQ(slow.received.begin()->second, "once");
  EXPECT_EQ(slow.open, 0);
  EXPECT_EQ(slow.events.back(), "exit");
  EXPECT_TRUE(client.WaitClosed());
}

TEST_F(SocketServerTest, ListenReportsBindAndResolveFailures) {
  const uint16_t port = StartServer();
  CSocketServer second;
  // Binding a port that m_server already holds fails with kWsaEAddrInUse.
  EXPECT_EQ(second.Listen("127.0.0.1", std::to_string(port)), platform::kWsaEAddrInUse);
  // A service name that does not resolve gives kWsaTypeNotFound, and neither failed call leaves
  // the server listening.
  EXPECT_EQ(second.Listen("127.0.0.1", "no-such-service-name"), platform::kWsaTypeNotFound);
  EXPECT_FALSE(second.IsListening());
  // Listen on a server that is already listening is refused with kWsaEIsConn.
  EXPECT_EQ(m_server.Listen("127.0.0.1", "0"), platform::kWsaEIsConn);
}

TEST_F(SocketServerTest, ClosesAClientThatStopsReadingOnceItsQueueIsFull) {
  CSocketServer::Options options;
  // 256 KiB is four 64 KiB chunks; up to 800 chunks, about 50 MiB, are broadcast so the bound is
  // passed even after what the sockets themselves take in.
  options.maxQueuedBytesPerConnection = 256 * 1024;
  CSocketServer server(options);
  server.SetHandler(&m_handler);
  ASSERT_EQ(server.Listen("127.0.0.1", "0"), 0u);
  RawClient stalled(server.LocalAddress().port);  // never reads until the end
  ASSERT_TRUE(WaitOpen(1));
  const std::string chunk(64 * 1024, 'x');
  // Each round waits up to 5 ms for the server to close the client, and broadcasting stops as soon
  // as it has.
  for (int i = 0; i < 800 && !m_handler.waiter.WaitFor([&] { return m_handler.open == 0; }, 5ms); ++i) {
    server.Broadcast(chunk);
  }
  EXPECT_TRUE(WaitOpen(0));
  EXPECT_TRUE(stalled.WaitClosed());
}

}  // namespace
