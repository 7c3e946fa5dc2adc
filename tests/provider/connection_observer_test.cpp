/*
 * Drives ConnectionObserver against a fake link whose connected, call and last-activity values the
 * test sets, recording in order each keep-alive, call-state request and reconnect the observer
 * asks for. Check is called with explicit times after SetLastKeepAlive, so the timing rules are
 * tested without waiting, and one test starts and stops the real thread.
 */
#include "provider/connection_observer.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A link whose state the test sets; it records what the observer does.
class FakeConnection : public IObservedConnection {
 public:
  bool IsConnected() const override { return connected; }
  bool IsCallPresent() const override { return callPresent; }
  int64_t GetLastActivity() const override { return lastActivity; }
  // Stores the value so a test can see the observer restart the silence clock.
  void SetLastActivity(int64_t seconds) override { lastActivity = seconds; }
  void SendKeepAlive() override { actions.push_back("keepalive"); }
  void RequestCallState() override { actions.push_back("requestcallstate"); }
  void Reconnect() override { actions.push_back("reconnect"); }

  bool connected = true;
  bool callPresent = false;
  int64_t lastActivity = 0;
  // Kept in call order, so expected lists compare in sequence.
  std::vector<std::string> actions;
};

using Actions = std::vector<std::string>;

TEST(ConnectionObserverTest, KeepsAliveAndReconnectsAfterSilenceByCallState) {
  // Keep-alive and activity clocks both start at 1000; each case checks once.
  const struct {
    const char* name;
    bool connected;
    bool callPresent;
    int64_t now;
    Actions actions;
  } cases[] = {
      {"idle, quiet for 19 s", true, false, 1019, {}},
      {"idle, 20 s: keep-alive and call state", true, false, 1020, {"keepalive", "requestcallstate"}},
      {"idle, 30 s silent: reconnect", true, false, 1030, {"keepalive", "requestcallstate", "reconnect"}},
      {"call, 3 s", true, true, 1003, {}},
      {"call, 4 s: keep-alive only", true, true, 1004, {"keepalive"}},
      {"call, 10 s silent: reconnect", true, true, 1010, {"keepalive", "reconnect"}},
      {"not connected: nothing", false, true, 1100, {}},
  };
  for (const auto& c : cases) {
    FakeConnection connection;
    connection.connected = c.connected;
    connection.callPresent = c.callPresent;
    connection.lastActivity = 1000;
    ConnectionObserver observer(connection);
    observer.SetLastKeepAlive(1000);
    observer.Check(c.now);
    EXPECT_EQ(connection.actions, c.actions) << c.name;
    // After a reconnect the observer sets last activity to the current time.
    if (std::find(c.actions.begin(), c.actions.end(), "reconnect") != c.actions.end()) {
      EXPECT_EQ(connection.lastActivity, c.now) << c.name << ": the silence clock restarts";
    }
  }
}

TEST(ConnectionObserverTest, KeepAliveClockRestartsAfterEachKeepAlive) {
  FakeConnection connection;
  connection.callPresent = true;
  ConnectionObserver observer(connection);
  observer.SetLastKeepAlive(0);
  for (int64_t now = 0; now <= 8; ++now) {
    // Activity follows the clock, so silence never builds up and only the keep-alive interval
    // acts.
    connection.lastActivity = now;  // the phone answers every time
    observer.Check(now);
  }
  EXPECT_EQ(connection.actions, (Actions{"keepalive", "keepalive"}));  // at 4 s and 8 s
}

TEST(ConnectionObserverTest, StopEndsTheRunningThreadPromptly) {
  FakeConnection connection;
  connection.connected = false;
  ConnectionObserver observer(connection);
  // The link is not connected, so the thread's checks ask for nothing while it runs.
  ASSERT_TRUE(observer.Start());
  EXPECT_TRUE(observer.Running());
  observer.Stop();
  EXPECT_FALSE(observer.Running()) << "Stop returned with the thread ended";
}

}  // namespace
