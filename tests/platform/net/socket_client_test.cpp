/*
 * Tests the socket client against two kinds of peer: the library's own socket server, through an
 * echo handler, and the raw loopback helpers. A recording handler appends each callback under its
 * Waiter's mutex, and tests wait for a condition, then read the records under that same lock. The
 * cases cover ordered data and addresses, a refused connect, and peer close against reset. They
 * also cover Close interrupting a stuck connect or a blocked send, reconnecting from inside the
 * dropped callback, and sending from the receive thread.
 */
#include "platform/net/socket_client.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "loopback.h"
#include "platform/net/socket_errors.h"
#include "platform/net/socket_server.h"
#include "support/eventually.h"
#include "support/temp_root.h"

namespace {

using namespace nettest;
using platform::CSocketClient;
using platform::SocketAddress;

// Records the order of callbacks in events. Data is logged once, on its first chunk, because one
// message may arrive over several calls.
class RecordingClientHandler : public platform::ISocketClientHandler {
 public:
  void OnThreadBegin(const SocketAddress& local) override {
    waiter.Update([&] {
      events.push_back("begin");
      localAddress = local;
    });
  }
  void OnThreadExit() override { Add("exit"); }
  void OnDataReceived(const uint8_t* data, size_t length, const SocketAddress& peer) override {
    waiter.Update([&] {
      if (received.empty()) events.push_back("data");
      received.append(reinterpret_cast<const char*>(data), length);
      peerAddress = peer;
    });
    // onData and onDropped run outside the waiter's lock, so they can call back into the client
    // without holding it.
    if (onData) onData();
  }
  void OnConnectionDropped(uint32_t error) override {
    waiter.Update([&] {
      events.push_back("dropped");
      dropped.push_back(error);
    });
    if (onDropped) onDropped();
  }
  // Connect errors go to errors, not events, so a failed Start leaves events empty.
  void OnConnectionError(uint32_t error) override {
    waiter.Update([&] { errors.push_back(error); });
  }
  void Add(const std::string& event) {
    waiter.Update([&] { events.push_back(event); });
  }

  std::function<void()> onData;
  std::function<void()> onDropped;
  Waiter waiter;
  std::vector<std::string> events;
  std::string received;
  SocketAddress localAddress, peerAddress;
  std::vector<uint32_t> dropped;
  std::vector<uint32_t> errors;
};

class SocketClientTest : public testsupport::SystemRootTest {
 protected:
  // m_handler is declared before m_client, so the client is destroyed first and never calls a
  // destroyed handler.
  SocketClientTest() { m_client.SetHandler(&m_handler); }

  RecordingClientHandler m_handler;
  CSocketClient m_client;
};

// Echoes whatever a connection sends, through the server facility.
class EchoHandler : public platform::ISocketServerHandler {
 public:
  explicit EchoHandler(platform::CSocketServer& server) : m_server(server) {}
  // Declared after the server it serves, so it goes first: the server's
  // last callbacks must come before that.
  ~EchoHandler() override { m_server.Stop(); }
  void OnAddConnection(platform::ConnectionId, const SocketAddress&) override {
    waiter.Update([&] { ++connections; });
  }
  void OnDataReceived(platform::ConnectionId id, const uint8_t* data, size_t length, const SocketAddress&) override {
    // Echoes each chunk back on the same connection from the server's receive callback.
    m_server.Send(id, std::string_view(reinterpret_cast<const char*>(data), length));
  }
  Waiter waiter;
  int connections = 0;

 private:
  platform::CSocketServer& m_server;
};

TEST_F(SocketClientTest, ExchangesDataWithTheServerFacilityInOrder) {
  platform::CSocketServer server;
  EchoHandler echo(server);
  server.SetHandler(&echo);
  // Port "0" asks for a free port; LocalAddress then reports the one chosen.
  ASSERT_EQ(server.Listen("127.0.0.1", "0"), 0u);
  const std::string port = std::to_string(server.LocalAddress().port);

  ASSERT_EQ(m_client.Start("localhost", port), 0u);
  EXPECT_TRUE(m_client.IsConnected());
  std::string expected;
  for (int n = 0; n < 300; ++n) {
    const std::string message = "<SerializableClass n=\"" + std::to_string(n) + "\"></SerializableClass>\n";
    expected += message;
    ASSERT_EQ(m_client.Send(message), 0u);
  }
  // Waits on the size because the echo may arrive in any number of chunks; the content check
  // follows under the lock.
  ASSERT_TRUE(m_handler.waiter.WaitFor([&] { return m_handler.received.size() >= expected.size(); }));
  // Held to the end of the test so the receive thread cannot append while the fields are read.
  std::lock_guard lock(m_handler.waiter.mutex());
  EXPECT_EQ(m_handler.received, expected);
  EXPECT_EQ(m_handler.events.front(), "begin");
  EXPECT_EQ(m_handler.localAddress.host, "127.0.0.1");
  EXPECT_EQ(m_handler.localAddress.port, m_client.LocalAddress().port);
  EXPECT_EQ(m_handler.peerAddress.port, server.LocalAddress().port);
}

TEST_F(SocketClientTest, RefusedConnectionIsReturnedAndReportedAsError) {
  uint16_t unused = 0;
  {
    // Binding a listener and then closing it yields a port with nothing listening, so connecting
    // to it is refused.
    RawListener closedSoon;
    unused = closedSoon.port();
  }
  EXPECT_EQ(m_client.Start("127.0.0.1", std::to_string(unused)), platform::kWsaEConnRefused);
  EXPECT_FALSE(m_client.IsConnected());
  std::lock_guard lock(m_handler.waiter.mutex());
  EXPECT_EQ(m_handler.errors, std::vector<uint32_t>{platform::kWsaEConnRefused});
  EXPECT_TRUE(m_handler.events.empty());  // no receive thread for a failed attempt
  // After a failed Start, Send reports the not-connected code.
  EXPECT_EQ(m_client.Send("x"), platform::kWsaENotConn);
}

TEST_F(SocketClientTest, ReportsPeerCloseAndResetAsDropped) {
  struct Case {
    bool reset;
    uint32_t expected;
  };
  // An orderly close must be reported with error 0, a reset with the connection-reset code.
  for (const Case& c : {Case{false, 0u}, Case{true, platform::kWsaEConnReset}}) {
    RecordingClientHandler handler;
    CSocketClient client;
    client.SetHandler(&handler);
    RawListener listener;
    ASSERT_EQ(client.Start("127.0.0.1", std::to_string(listener.port())), 0u);
    const int fd = listener.Accept();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "hi", 2), 2);
    ASSERT_TRUE(handler.waiter.WaitFor([&] { return handler.received == "hi"; }));
    if (c.reset) {
      linger option{1, 0};
      // SO_LINGER with a zero time makes the following close send a reset.
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    }
    close(fd);
    // The exit event marks the end of the receive thread, after which every callback has been
    // recorded.
    ASSERT_TRUE(handler.waiter.WaitFor([&] { return !handler.events.empty() && handler.events.back() == "exit"; }));
    EXPECT_EQ(handler.dropped, std::vector<uint32_t>{c.expected}) << "reset=" << c.reset;
    EXPECT_EQ(handler.events, (std::vector<std::string>{"begin", "data", "dropped", "exit"}));
    EXPECT_FALSE(client.IsConnected());
  }
}

TEST_F(SocketClientTest, CloseInterruptsAConnectThatDoesNotComplete) {
  // A listener whose accept queue is full drops further connection
  // requests, so the next connect keeps waiting.
  RawListener listener(0);
  // Each filler keeps its socket to itself: a connect that is still waiting
  // when the test ends must not touch the test's objects.
  for (int i = 0; i < 4; ++i) {
    // Detached so that a filler whose connect never finishes does not hold up the test.
    std::thread([port = listener.port()] { RawClient().Connect(port); }).detach();
  }
  std::this_thread::sleep_for(300ms);
  // Connect runs on another thread so that this one can call Close while it waits.
  auto attempt = std::async(std::launch::async, [&] { return m_client.Connect("127.0.0.1", std::to_string(listener.port())); });
  // If the system completed the connect anyway, the case cannot be exercised and is skipped.
  if (attempt.wait_for(500ms) == std::future_status::ready) GTEST_SKIP() << "the system accepted despite the full queue";
  m_client.Close();
  ASSERT_EQ(attempt.wait_for(5s), std::future_status::ready) << "Close did not interrupt Connect";
  // An interrupted Connect returns the not-a-socket code.
  EXPECT_EQ(attempt.get(), platform::kWsaENotSock);
  for (int i = 0; i < 8; ++i) {
    const int fd = listener.Accept(50ms);  // lets the detached fillers finish
    if (fd >= 0) close(fd);
  }
}

TEST_F(SocketClientTest, CloseInterruptsABlockedSendAndReportsTheDrop) {
  RawListener listener;
  ASSERT_EQ(m_client.Start("127.0.0.1", std::to_string(listener.port())), 0u);
  const int fd = listener.Accept();  // never reads
  ASSERT_GE(fd, 0);
  // A small receive buffer at the reader keeps the payload far beyond what
  // both sides' buffers hold, so the send cannot finish while nobody reads.
  const int small = 4096;
  ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  // Made before the send begins: filling fresh memory can take seconds on a
  // loaded machine, and that must not pass for a blocked send.
  const std::string payload(16 * 1024 * 1024, 'x');
  // Send runs on another thread and, as the checks below show, does not return while the reader
  // leaves the data unread.
  auto sending = std::async(std::launch::async, [&] { return m_client.Send(payload); });
  // Bytes at the reader: the write is under way and now waits for room.
  ASSERT_TRUE(testsupport::Eventually([&] {
    int waiting = 0;
    return ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
  }));
  // Not finished even though the reader already has bytes: Send is stuck waiting for room.
  ASSERT_EQ(sending.wait_for(0s), std::future_status::timeout) << "the send did not block";
  m_client.Close();
  ASSERT_EQ(sending.wait_for(5s), std::future_status::ready) << "Close did not interrupt Send";
  // The interrupted Send returns a nonzero error rather than success.
  EXPECT_NE(sending.get(), 0u);
  close(fd);
  std::lock_guard lock(m_handler.waiter.mutex());
  // The receive thread reports the drop with the not-a-socket code after Close.
  EXPECT_EQ(m_handler.dropped, std::vector<uint32_t>{platform::kWsaENotSock});
  EXPECT_EQ(m_handler.events.back(), "exit");
}

TEST_F(SocketClientTest, ReconnectsFromInsideTheDroppedCallback) {
  platform::CSocketServer server;
  EchoHandler echo(server);
  server.SetHandler(&echo);
  ASSERT_EQ(server.Listen("127.0.0.1", "0"), 0u);
  const std::string port = std::to_string(server.LocalAddress().port);
  std::atomic<int> reconnects{0};
  std::atomic<uint32_t> reconnectResult{99};
  m_handler.onDropped = [&] {
    // Only the first drop reconnects: reconnects++ yields the old value, so the drop caused by the
    // final Close does not.
    if (reconnects++ == 0) reconnectResult = m_client.Start("127.0.0.1", port);
  };
  ASSERT_EQ(m_client.Start("127.0.0.1", port), 0u);
  ASSERT_TRUE(echo.waiter.WaitFor([&] { return echo.connections == 1; }));
  // Closing connection 1, the first one the server accepted, drops the client and triggers the
  // reconnect.
  server.CloseConnection(1);
  ASSERT_TRUE(echo.waiter.WaitFor([&] { return echo.connections == 2; }));
  // reconnectResult starts at 99, so it reads 0 only after the reconnecting Start has succeeded.
  ASSERT_TRUE(m_handler.waiter.WaitFor([&] { return reconnectResult == 0u; }));
  ASSERT_EQ(m_client.Send("after reconnect"), 0u);
  EXPECT_TRUE(m_handler.waiter.WaitFor([&] { return m_handler.received == "after reconnect"; }));
  m_client.Close();
  std::lock_guard lock(m_handler.waiter.mutex());
  // The new connection's thread may begin before the old one has said its
  // last word; each connection's own callbacks stay in order.
  const auto& events = m_handler.events;
  EXPECT_EQ(std::count(events.begin(), events.end(), "begin"), 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), "exit"), 2);
  // The first drop is the server's orderly close (0); the second comes from Close and carries the
  // not-a-socket code.
  EXPECT_EQ(m_handler.dropped, (std::vector<uint32_t>{0u, platform::kWsaENotSock}));
  ASSERT_GE(events.size(), 3u);
  // The first connection's begin and dropped come before anything from the second, which starts
  // inside the dropped callback.
  EXPECT_EQ(events[0], "begin");
  EXPECT_EQ(events[1], "dropped");
  EXPECT_EQ(events.back(), "exit");
}

TEST_F(SocketClientTest, SendFromTheReceiveThreadDoesNotBlockIt) {
  RawListener listener;
  // The read below gets pong only if Send works when called from the receive thread inside
  // OnDataReceived.
  m_handler.onData = [&] { m_client.Send("pong"); };
  ASSERT_EQ(m_client.Start("127.0.0.1", std::to_string(listener.port())), 0u);
  const int fd = listener.Accept();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "ping", 4), 4);
  char buffer[4] = {};
  ASSERT_EQ(read(fd, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "pong");
  close(fd);
}

}  // namespace
