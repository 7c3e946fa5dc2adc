// The road of shared lines under the faults of the field, one at a time:
// a client's application (tapictl through kestavon.tsp) and a client
// written from the service's wire format, brackwen, telephonyd with the
// Android line, and a phone played from the link's wire format. After each
// fault a new call goes through end to end, and every request either
// client sent got exactly one result.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "integration/fault_road.h"
#include "integration/ledger_client.h"
#include "integration/road_application.h"
#include "integration/road_faults.h"
#include "support/sanitizer_reports.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RoadFault;

// Generous: every step waits for its condition, never for the time. A
// step that fails ends the case, so a road that does not recover fails
// within the test's time limit with the first thing that went wrong.
constexpr auto kStep = 20s;

class RoadUnderFaultsTest : public ::testing::TestWithParam<RoadFault> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_road.SetUp()) << m_road.problem();
    ASSERT_TRUE(m_ledger.Connect(m_road.servicePort(), kStep)) << "the wire client is not served";
    m_road.UseClient();
    ASSERT_TRUE(m_application.Start()) << "the agent's line does not open\n" << m_application.Output();
  }

  // A call from each client, through to CONNECTED and back to IDLE.
  void NewCallsGoThrough(const std::string& when) {
    std::string problem;
    ASSERT_TRUE(m_ledger.EndOpenCalls(kStep, &problem)) << when << ": " << problem;
    ASSERT_TRUE(m_application.Call("5550100", kStep, &problem))
        << when << ": " << problem << "\n" << m_application.Output();
    ASSERT_TRUE(m_ledger.Call("5550101", kStep, &problem)) << when << ": " << problem;
  }

  void ExpectEveryRequestAnsweredOnce() {
    m_application.WaitAllReplied(kStep / 2);
    m_ledger.WaitAllAnswered(kStep / 2);
    EXPECT_EQ(m_application.Missing(), std::vector<std::string>{}) << "of " << m_application.placed() << " requests";
    EXPECT_EQ(m_application.Duplicated(), std::vector<std::string>{});
    EXPECT_EQ(m_ledger.Missing(), std::vector<std::string>{}) << "of " << m_ledger.sent() << " requests";
    EXPECT_EQ(m_ledger.Duplicated(), std::vector<std::string>{});
    EXPECT_EQ(m_road.phone().unreadable(), 0) << "messages the phone could not open";
  }

  testsupport::FaultRoad m_road;
  testsupport::LedgerClient m_ledger;  // the wire client that keeps its pace
  testsupport::RoadApplication m_application;
};

TEST_P(RoadUnderFaultsTest, ANewCallGoesThroughAndEveryRequestGetsOneResultAfterTheFault) {
  if (GetParam() == testsupport::RoadFault::kDescriptorFlood && testsupport::kSanitizerNeedsDescriptors) {
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
  }
  ASSERT_NO_FATAL_FAILURE(NewCallsGoThrough("before the fault"));
  std::string problem;
  const bool recovered = testsupport::InjectFault(GetParam(), m_road, m_ledger, &problem);
  // Which requests went unanswered tells as much as the fault's own problem.
  if (!recovered) ExpectEveryRequestAnsweredOnce();
  ASSERT_TRUE(recovered) << problem;
  ASSERT_NO_FATAL_FAILURE(NewCallsGoThrough("after the fault"));
  ExpectEveryRequestAnsweredOnce();
}

INSTANTIATE_TEST_SUITE_P(Faults, RoadUnderFaultsTest, ::testing::ValuesIn(testsupport::AllRoadFaults()),
                         [](const ::testing::TestParamInfo<RoadFault>& info) {
                           return std::string(testsupport::FaultName(info.param));
                         });

}  // namespace
