/*
 * Tests the service that carries text between the provider and the hands-free bridge through named
 * shared memory, with RawBridgePeer playing the bridge from the wire format alone. The fixture
 * connects the service first, which creates the objects, then attaches the peer, which only opens
 * them. Texts the service receives reach its callback and are gathered under a mutex, and
 * WaitForTexts sleeps on a condition variable until enough have come. The tests cover lengths out
 * of range, acknowledgement timeouts, a write mutex held by another thread or by a killed process,
 * the size limit and reconnecting after shutdown.
 */
#include "provider/shared_mem_link_service.h"

#include <signal.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/helpers/fork_child.h"
#include "raw_bridge_peer.h"
#include "support/temp_root.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RawBridgePeer;

class SharedMemLinkServiceTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    // The callback may run on a thread other than the test's, so each append is guarded and wakes
    // WaitForTexts.
    m_service.setMessageCallback([this](const std::string& text) {
      std::lock_guard lock(m_mutex);
      m_received.push_back(text);
      m_changed.notify_all();
    });
    // Connect must come before Attach, because the peer opens the shared memory that the provider
    // creates and fails when it is absent.
    ASSERT_TRUE(m_service.Connect());
    ASSERT_TRUE(m_peer.Attach());
  }

  // Returns what has arrived after at most five seconds, even if fewer than `count` texts came, so
  // the caller's equality check shows the shortfall instead of hanging.
  std::vector<std::string> WaitForTexts(std::size_t count) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, 5s, [&] { return m_received.size() >= count; });
    return m_received;
  }

  SharedMemLinkService m_service;
  RawBridgePeer m_peer;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_received;
};

TEST_F(SharedMemLinkServiceTest, AcknowledgesEveryTextAndReadsAnInvalidLengthAsEmpty) {
  struct Case {
    std::string text;
    int32_t length;
    std::string delivered;
  };
  // Any stored length below zero or above the 65,536-byte text area is delivered as an empty text.
  // The maximum of 65,536 delivers the whole area, so "whole" is followed by 65,531 zero bytes (5
  // + 65,531 = 65,536), because SendRaw zeroes the area before copying. A length of 3 cuts
  // "partial" to "par".
  const Case cases[] = {
      {"hello", 5, "hello"},
      {"", 0, ""},
      {"partial", 3, "par"},
      {"xyz", -1, ""},
      {"xyz", 65537, ""},
      {"xyz", INT32_MAX, ""},  // reading that much would run far past the mapping
      {"whole", 65536, std::string("whole") + std::string(65531, '\0')},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // SendRaw returns only after the service sets the done event, so the cases go one at a time
    // and arrive in this order, even the ones read as empty.
    EXPECT_TRUE(m_peer.SendRaw(c.text, c.length)) << "acknowledged";
    expected.push_back(c.delivered);
  }
  EXPECT_EQ(WaitForTexts(expected.size()), expected);
}

TEST_F(SharedMemLinkServiceTest, SendsTextAndLengthAndClearsWhatALongerTextLeft) {
  // The reader runs on its own thread because SendSharedMemMessage blocks until the peer
  // acknowledges. After "short", bytes 5 to 299 must be zero: the service clears the whole area
  // rather than leaving the tail of the earlier 300-byte text.
  std::thread reader([&] {
    EXPECT_EQ(m_peer.Receive(), std::string(300, 'L'));
    const auto second = m_peer.Receive();
    EXPECT_EQ(second, "short");
    for (std::size_t i = 5; i < 300; ++i) ASSERT_EQ(m_peer.view()[i], 0) << "at " << i;
  });
  EXPECT_TRUE(m_service.SendSharedMemMessage(std::string(300, 'L')));
  EXPECT_TRUE(m_service.SendSharedMemMessage("short"));
  reader.join();
}

TEST_F(SharedMemLinkServiceTest, UnacknowledgedSendFailsAfterASecondAndIsNotRepeated) {
  const auto start = std::chrono::steady_clock::now();
  // Nobody acknowledges, so the send waits out its second and returns false. The start event was
  // set once, so Receive(0) finds it without waiting, and the second Receive times out, which
  // shows the text was not sent again.
  EXPECT_FALSE(m_service.SendSharedMemMessage("nobody reads"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
  EXPECT_EQ(m_peer.Receive(0), "nobody reads") << "it was written once";
  EXPECT_EQ(m_peer.Receive(200), std::nullopt) << "and not again";
}

TEST_F(SharedMemLinkServiceTest, SendGivesUpWithoutWritingWhileTheBridgeHoldsTheWriteMutex) {
  std::mutex gate;
  std::condition_variable changed;
  bool held = false;
  bool release = false;
  std::thread holder([&] {  // the mutex is recursive per thread: hold it on another one
    // The holder thread acquires the mutex and releases it itself after `release`, keeping
    // ownership on one thread throughout.
    ASSERT_EQ(m_peer.writeMutex().Acquire(1000), platform::WaitResult::kSignaled);
    std::unique_lock lock(gate);
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    m_peer.writeMutex().Release();
  });
  {
    std::unique_lock lock(gate);
    changed.wait(lock, [&] { return held; });
  }
  // The send must spend at least 500 ms trying for the mutex, then give up without setting the
  // start event or touching the text area.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(m_service.SendSharedMemMessage("dropped"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(m_peer.Receive(0), std::nullopt);
  EXPECT_EQ(m_peer.view()[0], 0) << "nothing written";
  {
    std::lock_guard lock(gate);
    release = true;
  }
  changed.notify_all();
  holder.join();
}

TEST_F(SharedMemLinkServiceTest, RefusesATextLongerThanTheBuffer) {
  // 65,537 is one byte over the text area and is refused without anything being signalled, while
  // 65,536 fits exactly.
  EXPECT_FALSE(m_service.SendSharedMemMessage(std::string(65537, 'x')));
  EXPECT_EQ(m_peer.Receive(0), std::nullopt);
  std::thread reader([&] { EXPECT_EQ(m_peer.Receive()->size(), 65536u); });
  EXPECT_TRUE(m_service.SendSharedMemMessage(std::string(65536, 'x')));
  reader.join();
}

TEST_F(SharedMemLinkServiceTest, BridgeKilledHoldingTheWriteMutexDoesNotBlockTheNextSend) {
  platform::NamedEvent taken;
  ASSERT_EQ(taken.Create("Taken", platform::EventReset::kManual, false), platform::kErrorSuccess);
  // A forked child plays a bridge that takes the write mutex and then sleeps in pause(). The
  // "Taken" event, created by name in both processes, tells the parent the mutex is held. The
  // child returns 2 or 1 if its setup fails.
  const pid_t bridge = testsupport::ForkChild([] {
    RawBridgePeer peer;
    platform::NamedEvent taken;
    if (!peer.Attach() || taken.Create("Taken", platform::EventReset::kManual, false) != 0) return 2;
    if (peer.writeMutex().Acquire(1000) != platform::WaitResult::kSignaled) return 1;
    taken.Set();
    pause();
    return 0;
  });
  ASSERT_EQ(taken.Wait(10000), platform::WaitResult::kSignaled);
  // SIGKILL gives the child no chance to release the mutex, and waitpid reaps it, so the owner is
  // gone before the next send. That send must still get the mutex.
  kill(bridge, SIGKILL);
  waitpid(bridge, nullptr, 0);

  std::thread reader([&] { EXPECT_EQ(m_peer.Receive(), "after the crash"); });
  EXPECT_TRUE(m_service.SendSharedMemMessage("after the crash"));
  reader.join();
  // The peer's own send takes the same mutex, so it must get it as well.
  EXPECT_TRUE(m_peer.Send("and back")) << "the bridge's own sends work too";
  EXPECT_EQ(WaitForTexts(1), std::vector<std::string>{"and back"});
}

TEST_F(SharedMemLinkServiceTest, ShutdownReleasesTheObjectsAndAnotherConnectStartsAfresh) {
  // After Shutdown the shared memory is gone, so a new peer cannot attach and sends fail. A new
  // Connect on the same service creates everything again.
  m_peer.Close();  // only the provider holds the objects now
  m_service.Shutdown();
  RawBridgePeer late;
  EXPECT_FALSE(late.Attach()) << "no shared memory without an open line";
  EXPECT_FALSE(m_service.SendSharedMemMessage("after shutdown"));

  ASSERT_TRUE(m_service.Connect());
  RawBridgePeer again;
  ASSERT_TRUE(again.Attach());
  EXPECT_TRUE(again.Send("reconnected"));
  EXPECT_EQ(WaitForTexts(1), std::vector<std::string>{"reconnected"});
}

TEST(SharedMemLinkServiceSetupTest, ConnectFailsWhenTheObjectsCannotBeCreated) {
  testsupport::TempRoot root;
  // Objects are given to this group; one that does not exist makes creation fail.
  setenv("ZENTAVRIX_OBJECT_GROUP", "zx-no-such-group", 1);
  SharedMemLinkService service;
  EXPECT_FALSE(service.Connect());
  EXPECT_FALSE(service.SignalLineOpened());
  unsetenv("ZENTAVRIX_OBJECT_GROUP");
  EXPECT_TRUE(service.Connect());
}

}  // namespace
