/*
 * Runs the provider's SharedMemLinkService and the bridge's SharedMemLinkClient in one process and
 * collects what each side receives in an Inbox, whose WaitFor blocks on a condition variable until
 * enough texts arrive. The tests cover a bridge started before and after the provider opens its
 * line, texts whose stored length is out of range, and a bridge killed mid-send while holding the
 * named write mutex. Two of them play one end by hand through the named objects and the buffer
 * layout: text at offset 0, a little-endian 32-bit length at 65,536.
 */
#include "bridge/link/shared_mem_link_client.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/helpers/fork_child.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "platform/win_errors.h"
#include "provider/shared_mem_link_service.h"
#include "support/temp_root.h"

namespace {

using namespace std::chrono_literals;

// Texts and signals one side has received, for waiting on from the test.
class Inbox {
 public:
  // Called from the link's delivery threads; every waiter is woken and checks the count again.
  void Add(std::string text) {
    std::lock_guard lock(m_mutex);
    m_texts.push_back(std::move(text));
    m_changed.notify_all();
  }
  // Returns whatever arrived, even after a timeout, so a failed comparison shows what did come.
  std::vector<std::string> WaitFor(std::size_t count, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return m_texts.size() >= count; });
    return m_texts;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_texts;
};

class SharedMemLinkClientTest : public testsupport::SystemRootTest {
 protected:
  void ConnectProvider() {
    // The callback is set before Connect so no message is lost.
    m_provider.setMessageCallback([this](const std::string& text) { m_atProvider.Add(text); });
    ASSERT_TRUE(m_provider.Connect());
  }
  SharedMemLinkClient::MessageCallback ToBridgeInbox() {
    return [this](const std::string& text) { m_atBridge.Add(text); };
  }

  SharedMemLinkService m_provider;
  Inbox m_atProvider;
  Inbox m_atBridge;
};

TEST_F(SharedMemLinkClientTest, BridgeStartedFirstAttachesWhenTheLineOpensAndCarriesMessagesBothWays) {
  Inbox lineOpened;
  SharedMemLinkClient* self = nullptr;
  SharedMemLinkClient bridge(ToBridgeInbox(),
                             [&] { lineOpened.Add(self->Attach() ? "attached" : "not attached"); });
  self = &bridge;
  EXPECT_FALSE(bridge.IsAttached()) << "no line open yet";
  // Send fails while not attached.
  EXPECT_FALSE(bridge.Send("too early"));

  ConnectProvider();
  EXPECT_TRUE(m_provider.SignalLineOpened());
  // Opening the line runs the callback, which attaches.
  ASSERT_EQ(lineOpened.WaitFor(1), std::vector<std::string>{"attached"});

  EXPECT_TRUE(m_provider.SendSharedMemMessage("to the bridge"));
  EXPECT_TRUE(bridge.Send("to the provider"));
  EXPECT_EQ(m_atBridge.WaitFor(1), std::vector<std::string>{"to the bridge"});
  EXPECT_EQ(m_atProvider.WaitFor(1), std::vector<std::string>{"to the provider"});

  // Another line opening changes nothing for an attached bridge.
  EXPECT_TRUE(m_provider.SignalLineOpened());
  ASSERT_EQ(lineOpened.WaitFor(2), (std::vector<std::string>{"attached", "attached"}));
  EXPECT_TRUE(bridge.Send("still here"));
  EXPECT_EQ(m_atProvider.WaitFor(2).back(), "still here");
}

// With the provider already connected, the client attaches in its constructor and needs no
// line-open callback.
TEST_F(SharedMemLinkClientTest, BridgeStartedAfterTheLineOpenedAttachesAtOnce) {
  ConnectProvider();
  SharedMemLinkClient bridge(ToBridgeInbox(), nullptr);
  EXPECT_TRUE(bridge.IsAttached());
  EXPECT_TRUE(bridge.Send("hello"));
  EXPECT_EQ(m_atProvider.WaitFor(1), std::vector<std::string>{"hello"});
}

TEST_F(SharedMemLinkClientTest, EmptyAndInvalidTextsAreAcknowledgedButNotDelivered) {
  // The provider's end, written from the buffer layout, so it can store any length.
  platform::SharedMemory memory;
  platform::NamedEvent start;
  platform::NamedEvent done;
  // Plays the provider: the text buffer plus 4 bytes of length make 65,540 bytes.
  ASSERT_EQ(memory.Create("QuillmeshServiceSendObject", 65540), platform::kErrorSuccess);
  auto* view = static_cast<unsigned char*>(memory.Map());
  ASSERT_NE(view, nullptr);
  // The CTOS pair carries writes to the bridge; both events reset automatically.
  ASSERT_EQ(start.Create("QuillmeshEvent_CTOS_Start", platform::EventReset::kAuto, false), 0u);
  ASSERT_EQ(done.Create("QuillmeshEvent_CTOS_Done", platform::EventReset::kAuto, false), 0u);
  SharedMemLinkClient bridge(ToBridgeInbox(), nullptr);
  ASSERT_TRUE(bridge.IsAttached());

  // Copies the text without clearing the rest of the buffer and stores `length` byte by byte,
  // least significant first.
  const auto write = [&](const std::string& text, int32_t length) {
    std::copy(text.begin(), text.end(), view);
    for (int i = 0; i < 4; ++i)
      view[65536 + i] = static_cast<unsigned char>(static_cast<uint32_t>(length) >> (8 * i));
    start.Set();
    return done.Wait(1000) == platform::WaitResult::kSignaled;
  };
  // Zero, negative, one past the buffer and the largest value are each acknowledged.
  for (const int32_t length : {0, -1, 65537, INT32_MAX}) {
    SCOPED_TRACE(length);
    EXPECT_TRUE(write("xyz", length)) << "acknowledged";
  }
  // "real" overwrites the first four bytes and length 4 selects exactly it; the single text
  // delivered shows none of the earlier ones got through.
  EXPECT_TRUE(write("real", 4));
  EXPECT_EQ(m_atBridge.WaitFor(1), std::vector<std::string>{"real"});
}

TEST_F(SharedMemLinkClientTest, BridgeKilledInTheMiddleOfASendLeavesNothingThatBlocksTheNextOne) {
  // A provider that has the objects but never reads, so the bridge's send
  // hangs waiting for the acknowledgement, holding the write mutex.
  platform::SharedMemory memory;
  platform::NamedEvent bridgeWrote;
  ASSERT_EQ(memory.Create("QuillmeshServiceSendObject", 65540), platform::kErrorSuccess);
  ASSERT_EQ(bridgeWrote.Create("QuillmeshEvent_STOC_Start", platform::EventReset::kAuto, false), 0u);
  // The child's send blocks waiting for an acknowledgement no one gives, holding the write mutex.
  const pid_t stuck = testsupport::ForkChild([] {
    SharedMemLinkClient bridge(nullptr, nullptr);
    bridge.Send("half way");
    pause();
    return 0;
  });
  // The STOC start event shows the child has written and is waiting.
  ASSERT_EQ(bridgeWrote.Wait(10000), platform::WaitResult::kSignaled) << "the bridge is in its send";
  platform::NamedMutex probe;
  ASSERT_EQ(probe.Create("QuillmeshMutexWriteToClient"), platform::kErrorSuccess);
  // A zero-timeout acquire from another thread returns kTimeout, showing the mutex is held by the
  // child.
  std::thread([&] {
    EXPECT_EQ(probe.Acquire(0), platform::WaitResult::kTimeout) << "held by the bridge";
  }).join();
  // Reaping the child makes sure it is gone before the new bridge starts.
  kill(stuck, SIGKILL);
  waitpid(stuck, nullptr, 0);

  ConnectProvider();  // opens the objects the dead bridge left
  SharedMemLinkClient bridge(ToBridgeInbox(), nullptr);
  ASSERT_TRUE(bridge.IsAttached());
  EXPECT_TRUE(m_provider.SendSharedMemMessage("to the new bridge"));
  // The new bridge's send succeeds, so the mutex the dead process held no longer blocks.
  EXPECT_TRUE(bridge.Send("from the new bridge"));
  EXPECT_EQ(m_atBridge.WaitFor(1), std::vector<std::string>{"to the new bridge"});
  EXPECT_EQ(m_atProvider.WaitFor(1), std::vector<std::string>{"from the new bridge"});
}

}  // namespace
