/*
 * Tests the layer's behaviour against the provider: which lines it opens and how line records are
 * kept, clamping of the start delay, routing and dropping of calls, client requests, locations,
 * ignored and answered incoming calls, refusals, and fairness between clients. Each test sets line
 * records before Start, queues work through the fixture and waits on the recorded reports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <sstream>
#include <string>

#include "tapi_layer_fixture.h"
#include "telephony/locations.h"

namespace {

TEST_F(TapiLayerTest, OpensEveryActiveLineAndKeepsTheLineRecordsInStep) {
  // The provider has no such line, so after the start its record must read as not installed.
  Line("Gone Line").AddressCurrentlyInstalled.set(true);
  // Installed but inactive: it gets a record, yet is never opened.
  Line(kLine1).LineActive.set(false);
  Start();

  ASSERT_EQ(m_layer->getAddresses().size(), 1u);
  EXPECT_EQ(m_layer->getAddresses()[0]->getName(), kLine0);
  EXPECT_EQ(m_dispatcher.Snapshot().opened, std::list<std::string>{kLine0});
  EXPECT_TRUE(m_layer->isRunning());
  {
    auto lock = m_store.lock();
    CServerConfiguration& config = m_store.configuration();
    // The two records made before Start stay at indices 0 and 1; kLine0 is appended as the third.
    ASSERT_EQ(config.TAPIAddresses.size(), 3u);
    // First seen first: the records already known keep their places.
    EXPECT_EQ(config.TAPIAddresses.at(0).AddressName.get(), "Gone Line");
    EXPECT_FALSE(config.TAPIAddresses.at(0).AddressCurrentlyInstalled.get());
    EXPECT_EQ(config.TAPIAddresses.at(1).AddressName.get(), kLine1);
    EXPECT_TRUE(config.TAPIAddresses.at(1).AddressCurrentlyInstalled.get());
    EXPECT_FALSE(config.TAPIAddresses.at(1).LineOpen.get());
    EXPECT_EQ(config.TAPIAddresses.at(2).AddressName.get(), kLine0);
    EXPECT_TRUE(config.TAPIAddresses.at(2).LineOpen.get());
  }

  m_layer->Shutdown();
  EXPECT_FALSE(m_layer->isRunning());
  EXPECT_TRUE(m_layer->getAddresses().empty());
}

TEST_F(TapiLayerTest, StartDelayIsCutToTwoMinutesAndTheCutValueKept) {
  struct Case {
    int configured;
    int waited;
  };
  // 500000 is cut to 120000; 120000 is kept at the boundary; -5 waits 0 but is stored as min(-5,
  // 120000) = -5. The stored value is therefore cut only from above.
  for (const Case& c :
       {Case{500000, 120000}, Case{120000, 120000}, Case{500, 500}, Case{0, 0}, Case{-5, 0}}) {
    SCOPED_TRACE(c.configured);
    {
      auto lock = m_store.lock();
      m_store.configuration().TapiLayerStartDelay.set(c.configured);
    }
    // Built fresh each round and never started; only the clamp is exercised.
    Layer layer(&m_dispatcher, m_store);
    EXPECT_EQ(layer.ClampStartDelay(), c.waited);
    EXPECT_EQ(m_store.getTapiLayerStartDelay(), std::min(c.configured, 120000));
  }
}

TEST_F(TapiLayerTest, ClientsCallReachesTheChosenLineAndItsResultCarriesTheRequestId) {
  Line(kLine1).TranslationRuleSet.SmartRoutingNumbers.set(" 77 , 555");
  Start();
  ASSERT_EQ(m_layer->getAddresses().size(), 2u);

  // Routed by its number to line 1; by its selector to line 0.
  QueueCall("routed", CCallAction::CALLACTION_MAKECALL, 41, "5550100");
  // The provider log must show "0123" dialled, which is this number without its leading "#00".
  QueueCall("selected", CCallAction::CALLACTION_MAKECALL, 42, "#000123");
  ASSERT_TRUE(m_dispatcher.WaitUntil(Reached("routed", LINECALLSTATE_CONNECTED)));
  ASSERT_TRUE(m_dispatcher.WaitUntil(Reached("selected", LINECALLSTATE_CONNECTED)));
  // Reaching CONNECTED does not prove both results are in, so the test also waits for two results.
  ASSERT_TRUE(m_dispatcher.WaitUntil([](const Reports& r) { return r.results.size() >= 2; }));

  Reports reports = m_dispatcher.Snapshot();
  const CCallActionResultInfo* routed = FindResult(reports, 41);
  const CCallActionResultInfo* selected = FindResult(reports, 42);
  ASSERT_NE(routed, nullptr);
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(routed->CallID.get(), "routed");
  EXPECT_EQ(routed->AddressName.get(), kLine1);
  EXPECT_EQ(routed->Error.get(), 0);
  EXPECT_EQ(selected->AddressName.get(), kLine0);
  bool dialledWithoutSelector = false;
  for (const std::string& line : ProviderLog()) dialledWithoutSelector |= line.ends_with(" dial 0123");
  EXPECT_TRUE(dialledWithoutSelector);

  // Drop through the queue; an action naming no call does nothing.
  QueueCall("nobody", CCallAction::CALLACTION_DROP, 43);
  QueueCall("routed", CCallAction::CALLACTION_DROP, 44);
  ASSERT_TRUE(m_dispatcher.WaitUntil(Reached("routed", LINECALLSTATE_IDLE)));
  ASSERT_TRUE(m_dispatcher.WaitUntil(ResultFor(44)));
  EXPECT_EQ(FindResult(m_dispatcher.Snapshot(), 43), nullptr);
}

TEST_F(TapiLayerTest, ClientRequestsSendTheConfigurationAndSetTheDefaultLine) {
  Start();
  QueueRequest(CClientRequest::REQUEST_SETDEFAULTADDRESS, "Line 1");
  QueueRequest(CClientRequest::REQUEST_SERVERCONFIG);
  ASSERT_TRUE(m_dispatcher.WaitUntil([](const Reports& r) { return !r.broadcasts.empty(); }));
  EXPECT_NE(m_dispatcher.Snapshot().broadcasts.front().find("Line 1"), std::string::npos);
  ASSERT_NE(m_layer->getDefaultAddress(), nullptr);
  EXPECT_EQ(m_layer->getDefaultAddress()->getName(), kLine1);
  // Saved: a fresh store reads it from the file.
  CServerConfigurationStore reread;
  ASSERT_TRUE(reread.LoadConfiguration());
  EXPECT_EQ(reread.getDefaultAddressName(), "Line 1");
}

TEST_F(TapiLayerTest, TellsTheCurrentLocationAndListsEveryLocation) {
  DWORD office = 0;
  // Returns 0 on success and writes the new location's id into `office`.
  ASSERT_EQ(telephony::AddLocation("Büro Wien", "43", "1", &office), 0);
  ASSERT_EQ(telephony::SetCurrentLocation(office), 0);
  Start();
  std::ostringstream listing;
  EXPECT_EQ(m_layer->getCurrentLocationID(listing), office);
  const std::string text = listing.str();
  EXPECT_NE(text.find("Büro Wien, City code: 1, Country code: 43\n"), std::string::npos) << listing.str();
  // The listing must have exactly two lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST_F(TapiLayerTest, IncomingCallsAreReportedUnlessIgnoredAndAnsweredThroughTheQueue) {
  ::setenv("TEST_PROVIDER_RING", "5550100", 1);
  ::setenv("TEST_PROVIDER_RING_CALLED", "200", 1);
  Line(kLine0).TranslationRuleSet.TranslationRules.newElement()->IgnoreCalledIDs.set("200");
  Start();

  std::string callId;
  ASSERT_TRUE(m_dispatcher.WaitUntil([&](const Reports& r) {
    for (const auto& s : r.states) {
      if (s.AddressName.get() == kLine1) callId = s.CallID.get();
    }
    return !callId.empty();
  }));
  QueueCall(callId, CCallAction::CALLACTION_ANSWER, 61);
  ASSERT_TRUE(m_dispatcher.WaitUntil(Reached(callId, LINECALLSTATE_CONNECTED)));
  ASSERT_TRUE(m_dispatcher.WaitUntil(ResultFor(61)));

  const Reports reports = m_dispatcher.Snapshot();
  EXPECT_EQ(FindResult(reports, 61)->Error.get(), 0);
  for (const auto& s : reports.states) {
    EXPECT_NE(s.AddressName.get(), kLine0) << "the ignored call was reported";
    EXPECT_EQ(s.CallerID.get(), "5550100");
  }
}

TEST_F(TapiLayerTest, QueuedWorkRunsUnderASteadyStreamOfMessagesAndARefusalIsReported) {
  ::setenv("TEST_PROVIDER_CHATTER", "1", 1);
  Start();
  // The provider refuses this dial; the result must carry LINEERR_CALLUNAVAIL and keep the call
  // id.
  QueueCall("busy", CCallAction::CALLACTION_MAKECALL, 71, "#00*busy");
  ASSERT_TRUE(m_dispatcher.WaitUntil(ResultFor(71)));
  const Reports reports = m_dispatcher.Snapshot();
  EXPECT_EQ(FindResult(reports, 71)->Error.get(), LINEERR_CALLUNAVAIL);
  EXPECT_EQ(FindResult(reports, 71)->CallID.get(), "busy");
}

// A client that sends its next action as soon as it has the last one's
// result never lets the queue run dry; the layer must still come to the
// other clients' requests (and a turn must not last until it looks like a
// standby of the computer).
TEST_F(TapiLayerTest, AClientThatKeepsTheQueueFullDoesNotHoldUpTheOthers) {
  Start();
  // Shared with the hook, which the event thread may still run after the test.
  auto feeding = std::make_shared<std::atomic<bool>>(true);
  // Every broadcast queues another update, so the queue never empties.
  m_dispatcher.m_onBroadcast = [this, feeding] {
    if (*feeding) QueueCall("", CCallAction::CALLACTION_UPDATECALLSTATEINFO);
  };
  QueueCall("", CCallAction::CALLACTION_UPDATECALLSTATEINFO);
  QueueRequest(CClientRequest::REQUEST_SERVERCONFIG);
  // Only the configuration reply contains "TAPIAddresses", which the updates' broadcasts do not.
  const bool served = m_dispatcher.WaitUntil([](const Reports& r) {
    return std::any_of(r.broadcasts.begin(), r.broadcasts.end(),
                       [](const std::string& xml) { return xml.find("TAPIAddresses") != std::string::npos; });
  });
  *feeding = false;
  EXPECT_TRUE(served) << "the configuration request waited behind the other client's stream";
  // No turn lasted long enough to trigger a restart.
  EXPECT_EQ(m_layer->getRestartCount(), 0);
}

}  // namespace
