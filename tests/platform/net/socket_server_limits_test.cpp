/*
 * Checks the connection limits of CSocketServer over loopback: the per-address and total caps, the
 * reports that a burst of refused clients produces, and eviction of a client that has sent nothing
 * once its first-message deadline has passed and a newcomer needs the place. LimitsHandler counts
 * adds and removals and collects refusal and burst-end reports under its Waiter, which the tests
 * poll. Its OnDataReceived marks the sender proven and answers "ok\n", which is how Served tells a
 * kept client from a closed one. Start attaches the handler before Listen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loopback.h"
#include "platform/net/socket_server.h"
#include "support/temp_root.h"

namespace {

using namespace nettest;
using platform::ConnectionId;
using platform::CSocketServer;
using platform::SocketAddress;

// Counts the open connections and records refusals; a connection that
// sends anything is marked proven, as the service does on its first
// complete message.
class LimitsHandler : public platform::ISocketServerHandler {
 public:
  // Set by Start before Listen; OnDataReceived dereferences it, so it must be set before any
  // client can send.
  CSocketServer* server = nullptr;

  void OnAddConnection(ConnectionId, const SocketAddress& peer) override {
    // Counted under the Waiter's lock so WaitFor predicates read open and added consistently; the
    // first test relies on refused clients never reaching this callback.
    waiter.Update([&] {
      ++open;
      ++added[peer.host];
    });
  }
  void OnConnectionRemoved(ConnectionId, const SocketAddress&) override {
    waiter.Update([&] { --open; });
  }
  void OnDataReceived(ConnectionId id, const uint8_t*, size_t, const SocketAddress&) override {
    server->MarkProven(id);
    server->Send(id, "ok\n");
  }
  void OnConnectionRefused(const SocketAddress& peer, const std::string& reason) override {
    // One entry per reported refusal, not per refused connection: a burst gives a single entry
    // here and its remainder in ended.
    waiter.Update([&] { refused.emplace_back(peer.host, reason); });
  }
  void OnRefusalBurstEnded(const std::string& reason, size_t unreported) override {
    // unreported is the number of refusals in the burst that were not reported one by one, e.g. 8
    // refused clients give one refused entry and 7 here.
    waiter.Update([&] { ended.emplace_back(reason, unreported); });
  }

  // Takes the lock itself, so it can be called outside the tests' lock_guard blocks.
  size_t Refusals(const std::string& reason) {
    std::lock_guard lock(waiter.mutex());
    return static_cast<size_t>(
        std::count_if(refused.begin(), refused.end(), [&](const auto& r) { return r.second == reason; }));
  }

  Waiter waiter;
  int open = 0;
  std::map<std::string, int> added;
  std::vector<std::pair<std::string, std::string>> refused;  // host, reason
  std::vector<std::pair<std::string, size_t>> ended;
};

class SocketServerLimitsTest : public testsupport::SystemRootTest {
 protected:
  // Port "0" lets the system choose a free port, which LocalAddress then reports; the handler is
  // attached before Listen so no callback finds it unset.
  uint16_t Start(CSocketServer::Options options) {
    m_server.SetOptions(std::move(options));
    m_handler.server = &m_server;
    m_server.SetHandler(&m_handler);
    EXPECT_EQ(m_server.Listen("0.0.0.0", "0"), 0u);
    return m_server.LocalAddress().port;
  }
  bool WaitOpen(int count) {
    return m_handler.waiter.WaitFor([&] { return m_handler.open == count; });
  }
  // A client from `source` that the server keeps (it answers a message).
  static bool Served(RawClient& client) { return client.SendAll("hi") && client.Receive(3) == "ok\n"; }

  // Declared before m_server, so the server is destroyed first and cannot call into a destroyed
  // handler.
  LimitsHandler m_handler;
  CSocketServer m_server;
};

TEST_F(SocketServerLimitsTest, ClientsPastTheBoundsPerAddressAndInAllAreRefusedOnceEachBurstAndServedAfterOthersLeave) {
  CSocketServer::Options options;
  options.maxConnectionsPerAddress = 3;
  options.maxConnections = 5;
  options.firstMessageSeconds = 3600;  // nobody loses a place here
  // Burst-end reports come only after this quiet spell, which is why the test waits for ended to
  // reach two instead of checking at once.
  options.refusalQuiet = std::chrono::milliseconds(1500);
  const uint16_t port = Start(options);

  std::vector<RawClient> first(3);
  for (auto& client : first) ASSERT_TRUE(client.ConnectFrom("127.0.0.1", port));
  ASSERT_TRUE(WaitOpen(3));
  // A burst from the full address: every one closed, the refusal said once.
  for (int i = 0; i < 8; ++i) {
    RawClient extra;
    ASSERT_TRUE(extra.ConnectFrom("127.0.0.1", port));
    EXPECT_TRUE(extra.WaitClosed()) << i;
  }
  std::vector<RawClient> second(2);
  for (auto& client : second) ASSERT_TRUE(client.ConnectFrom("127.0.0.2", port));
  ASSERT_TRUE(WaitOpen(5));
  for (int i = 0; i < 3; ++i) {
    RawClient extra;
    ASSERT_TRUE(extra.ConnectFrom("127.0.0.3", port));
    EXPECT_TRUE(extra.WaitClosed()) << i;
  }
  const std::string perAddress = "too many connections from this address";
  const std::string inAll = "too many connections";
  ASSERT_TRUE(m_handler.waiter.WaitFor([&] { return m_handler.ended.size() == 2; }));
  {
    std::lock_guard lock(m_handler.waiter.mutex());
    EXPECT_EQ(m_handler.refused, (std::vector<std::pair<std::string, std::string>>{{"127.0.0.1", perAddress},
                                                                                   {"127.0.0.3", inAll}}));
    std::sort(m_handler.ended.begin(), m_handler.ended.end());
    // After sorting, "too many connections" comes before the longer reason it prefixes; 8
    // per-address refusals leave 7 unreported and 3 total-cap refusals leave 2.
    EXPECT_EQ(m_handler.ended, (std::vector<std::pair<std::string, size_t>>{{inAll, 2}, {perAddress, 7}}));
    EXPECT_EQ(m_handler.added["127.0.0.1"], 3);
    EXPECT_EQ(m_handler.added.count("127.0.0.3"), 0u);
  }
  // The refusals left the three accepted clients working.
  for (auto& client : first) EXPECT_TRUE(Served(client));

  // One leaves: its address, and the server, have room for one again.
  first[0].Close();
  ASSERT_TRUE(WaitOpen(4));
  RawClient again;
  ASSERT_TRUE(again.ConnectFrom("127.0.0.1", port));
  EXPECT_TRUE(Served(again));
  second[0].Close();
  ASSERT_TRUE(WaitOpen(4));
  RawClient other;
  ASSERT_TRUE(other.ConnectFrom("127.0.0.3", port));
  EXPECT_TRUE(Served(other));
  EXPECT_EQ(m_handler.Refusals(inAll) + m_handler.Refusals(perAddress), 2u) << "no refusal since the bursts";
}

TEST_F(SocketServerLimitsTest, AClientSilentPastTheDeadlineGivesItsPlaceToANewcomerOneThatSpokeKeepsIt) {
  CSocketServer::Options options;
  options.maxConnections = 2;
  // One second of silence makes a client evictable, once the server is full and someone is
  // waiting.
  options.firstMessageSeconds = 1;
  const uint16_t port = Start(options);
  RawClient silent(port);
  RawClient speaking(port);
  ASSERT_TRUE(WaitOpen(2));
  // Speaking marks this client proven, so only silent can be evicted.
  ASSERT_TRUE(Served(speaking));

  // The newcomer is refused while the silent one is within its deadline,
  // and gets in once that has passed, in the silent one's place.
  bool servedNewcomer = false;
  bool refusedBefore = false;
  RawClient newcomer;
  // Bounded so a server that never evicts fails the test instead of hanging it.
  const auto giveUp = std::chrono::steady_clock::now() + 20s;
  while (!servedNewcomer && std::chrono::steady_clock::now() < giveUp) {
    ASSERT_TRUE(newcomer.Connect(port));
    // A refused connection is closed, so nothing arrives and WaitClosed succeeds; one that stays
    // open and silent through both 100 ms waits is taken as admitted.
    if (newcomer.Receive(1, 100ms).empty() && !newcomer.WaitClosed(100ms)) {
      servedNewcomer = Served(newcomer);
    } else {
      refusedBefore = true;
    }
  }
  ASSERT_TRUE(servedNewcomer);
  EXPECT_TRUE(silent.WaitClosed());
  EXPECT_TRUE(Served(speaking)) << "a client that spoke keeps its place";
  // Exactly one eviction: the newcomer took silent's place and nobody else was pushed out.
  EXPECT_EQ(m_handler.Refusals("no message in time, place needed"), 1u);
  // Whether any refusal came before the deadline depends on timing, so the count is only matched
  // against what the client saw.
  EXPECT_EQ(m_handler.Refusals("too many connections") > 0, refusedBefore);
}

}  // namespace
