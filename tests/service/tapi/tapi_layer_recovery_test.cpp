// The layer whose telephony host, telephonyd, is killed and started again.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "service/tapi/retry_schedule.h"
#include "support/trace_capture.h"
#include "tapi_layer_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST(RetryScheduleTest, DelaysDoubleUpToTheCeilingAndASuccessStartsAgain) {
  RetrySchedule schedule(100ms, 1000ms);
  const RetrySchedule::Clock::time_point t0{};
  EXPECT_FALSE(schedule.Planned());
  for (const auto expected : {100ms, 200ms, 400ms, 800ms, 1000ms, 1000ms}) {
    EXPECT_EQ(schedule.Failed(t0), expected);
  }
  EXPECT_FALSE(schedule.Due(t0 + 999ms));
  EXPECT_TRUE(schedule.Due(t0 + 1000ms));
  schedule.Succeeded();
  EXPECT_FALSE(schedule.Planned());
  EXPECT_FALSE(schedule.Due(t0 + 1h));
  EXPECT_EQ(schedule.Failed(t0), 100ms);
}

class TapiLayerRecoveryTest : public TapiLayerTest {
 protected:
  TapiLayerRecoveryTest() : TapiLayerTest(Host::Daemon) {}

  // kill -9, then collects what is left of it.
  void KillHost() {
    ASSERT_EQ(::kill(m_daemon.pid(), SIGKILL), 0);
    m_daemon.Stop();
  }

  static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }

  // Waits until the trace holds `part` at least `times` times.
  static bool TraceReaches(const testsupport::TraceCapture& trace, const std::string& part, std::size_t times) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Count(trace.Trace(), part) < times) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
};

// The restart that the lost host asks for fails while the host is away and
// is tried again until it works; the call in progress is reported ended,
// and the work queued meanwhile is carried out once the lines are back.
TEST_F(TapiLayerRecoveryTest, AFailedRestartIsRetriedUntilTheKilledHostIsBack) {
  testsupport::TraceCapture trace;
  Start([](Layer& layer) { layer.setRetryDelays(10ms, 40ms); });
  ASSERT_EQ(m_layer->getAddresses().size(), 2u);
  QueueCall("before", CCallAction::CALLACTION_MAKECALL, 61, "5550100");
  ASSERT_TRUE(m_dispatcher.WaitUntil(Reached("before", LINECALLSTATE_CONNECTED)));

  KillHost();
  EXPECT_TRUE(m_dispatcher.WaitUntil(Reached("before", LINECALLSTATE_IDLE)));
  ASSERT_TRUE(TraceReaches(trace, "InitializeTapi failed", 4)) << "no retries";
  EXPECT_FALSE(m_layer->isRunning());
  EXPECT_TRUE(m_layer->getAddresses().empty());
  QueueCall("after", CCallAction::CALLACTION_MAKECALL, 62, "5550101");

  StartHost();
  ASSERT_TRUE(m_dispatcher.WaitUntil(ResultFor(62)));
  EXPECT_EQ(FindResult(m_dispatcher.Snapshot(), 62)->Error.get(), 0);
  EXPECT_TRUE(m_dispatcher.WaitUntil(Reached("after", LINECALLSTATE_CONNECTED)));
  EXPECT_TRUE(m_layer->isRunning());
  EXPECT_EQ(m_dispatcher.Snapshot().opened.size(), 4u) << "both lines opened again";
  EXPECT_EQ(m_layer->getRestartCount(), 1) << "one restart, retried in itself";
}

}  // namespace
