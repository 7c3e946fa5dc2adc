// The road of one call with the line sharing closed to strangers: brackwen
// takes only TLS clients with a certificate of the site, and kestavon.tsp
// in the client's root shows an agent's certificate and checks the
// service's.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "integration/call_road.h"
#include "service/network/test_site.h"
#include "support/interactive_process.h"

namespace {

using namespace std::chrono_literals;
using testsupport::CallRoad;

TEST(SecureRoadTest, ACallTravelsFromTheClientsDialerToThePhoneInsideTls) {
  CallRoad road;
  ASSERT_TRUE(road.SetUp()) << road.problem();
  char folder[] = "/tmp/zentavrix-secure-road-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  TestSite site{folder};
  ASSERT_TRUE(site.ok()) << site.problem();

  // The service takes the settings of its machine at its next start.
  road.UseHost();
  ASSERT_TRUE(site.WriteSettings(true, "server", ""));
  road.StopService();
  ASSERT_TRUE(road.StartService()) << road.problem();
  const auto& started = road.service().lines();
  EXPECT_NE(std::find_if(started.begin(), started.end(),
                         [](const std::string& line) {
                           return line.find("TLS on: clients need a certificate") != std::string::npos;
                         }),
            started.end());
  road.UseClient();
  ASSERT_TRUE(site.WriteSettings(true, "", "agent"));

  testsupport::InteractiveProcess dialer;
  ASSERT_TRUE(dialer.Start(testsupport::BuiltProgram("tapictl"), {"interactive"}));
  dialer.Command("open 0");
  ASSERT_FALSE(dialer.WaitForLine("ok open device=0", 10s).empty());
  EXPECT_FALSE(road.service().WaitForLine("Client certificate: agent (agent)", 5s).empty());
  dialer.Command("dial 0 5550100");
  ASSERT_FALSE(dialer.WaitForLine("ok dial request=", 10s).empty());
  dialer.Command("wait connected 10");
  EXPECT_FALSE(dialer.WaitForLine("ok wait LINECALLSTATE_CONNECTED", 10s).empty());
  EXPECT_FALSE(road.phone().WaitForLine(R"("DESTINATIONADDRESS": "95550100")", 5s).empty());
  dialer.Command("hangup");
  EXPECT_FALSE(dialer.WaitForLine("ok hangup call=", 10s).empty());
  std::filesystem::remove_all(folder);
}

}  // namespace
