#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tapi_layer_fixture.h"

namespace {

// Slow (11 s): a turn of the event loop blocked that long looks like a
// standby of the computer.
TEST_F(TapiLayerTest, AnElevenSecondTurnRestartsTheLayerAndQueuedWorkRunsAfterIt) {
  Start();
  m_dispatcher.m_onBroadcast = [this] {
    QueueCall("late", CCallAction::CALLACTION_MAKECALL, 51, "5550100");
    std::this_thread::sleep_for(std::chrono::seconds(11));
  };
  QueueRequest(CClientRequest::REQUEST_SERVERCONFIG);
  ASSERT_TRUE(m_dispatcher.WaitUntil(ResultFor(51), std::chrono::seconds(30)));
  EXPECT_EQ(m_layer->getRestartCount(), 1);
  EXPECT_TRUE(m_layer->isRunning());
  const Reports reports = m_dispatcher.Snapshot();
  // Opened at the start and again after the restart.
  EXPECT_EQ(reports.opened.size(), 4u);
  EXPECT_EQ(FindResult(reports, 51)->Error.get(), 0);
}

}  // namespace
