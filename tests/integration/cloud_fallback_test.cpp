// A WiFi line whose phone never acknowledges a dial request falls back to the
// cloud push: waits out the phone's two 5-second windows.
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/http_test_server.h"
#include "wifi_line_fixture.h"

namespace wifiline {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

class CloudFallbackTest : public WifiLineTest {
 protected:
  // The registration query answers with the phone's registration identifier,
  // the push service accepts every push.
  testsupport::HttpTestServer m_cloud{[](const HttpRequest& request) {
    if (request.target == "/gcm/send")
      return HttpResponse{200, R"({"multicast_id":7,"success":1,"failure":0})"};
    return HttpResponse{200, "PHONE-REG-7"};
  }};
};

TEST_F(CloudFallbackTest, LongWaitUnacknowledgedMakeCallIsPushedThroughTheCloudAndEndsAfterASecond) {
  StartPhone({"--makecall", "silent"});
  platform::RegistryStore store;
  ASSERT_EQ(store.SetDword(kLineKey, "CloudFallBack", 1), platform::kErrorSuccess);
  ASSERT_EQ(store.SetString(kLineKey, "UserID", "user 42-17"), platform::kErrorSuccess);
  ASSERT_EQ(store.SetString(kLineKey, "QueryPath", m_cloud.Url("/gcm/query.php")), platform::kErrorSuccess);
  ASSERT_EQ(store.SetDword(kLineKey, "PushTTL", 30), platform::kErrorSuccess);
  ASSERT_EQ(store.SetString(kProviderKey, "PushSendURL", m_cloud.Url("/gcm/send")), platform::kErrorSuccess);
  OpenLine();
  ASSERT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "REQUESTCALLSTATE"})", 5s).empty());

  HCALL call = 0;
  const LONG request = lineMakeCallA(m_line, &call, "5550100", 0, nullptr);
  ASSERT_GT(request, 0);
  EXPECT_EQ(WaitForReply(request, 20s), 0);
  EXPECT_FALSE(m_phone.WaitForLine(R"("MESSAGETYPE": "MAKECALL")", 2s).empty());
  EXPECT_FALSE(m_phone.WaitForLine(R"("MESSAGETYPE": "MAKECALL")", 2s).empty())
      << "asked twice before the cloud";

  const std::vector<HttpRequest> requests = m_cloud.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/gcm/query.php");
  EXPECT_THAT(requests[0].Header("Content-Type"), StartsWith("multipart/form-data; boundary="));
  EXPECT_THAT(requests[0].body, HasSubstr("Content-Disposition: form-data; name=\"userid\"\r\n\r\n4217\r\n"));
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/gcm/send");
  EXPECT_THAT(requests[1].head, HasSubstr("\r\nAuthorization:key="));
  EXPECT_THAT(requests[1].head, HasSubstr("\r\nContent-Type:application/json\r\n"));
  EXPECT_EQ(requests[1].body,
            R"({"registration_ids":[ "PHONE-REG-7" ], "time_to_live":30, "data":{"message": )"
            R"("Action=MakeCall||PhoneNumber=5550100||PIN=||"}})");

  ASSERT_TRUE(WaitForState(call, LINECALLSTATE_DIALING));
  const auto dialling = std::chrono::steady_clock::now();
  // Only the states after DIALING count: the new call was reported idle first.
  m_backlog.clear();
  EXPECT_TRUE(WaitForState(call, LINECALLSTATE_IDLE, 5s));
  // The call is shown dialling for a second, not ended at once.
  EXPECT_GE(std::chrono::steady_clock::now() - dialling, 500ms);
}

}  // namespace
}  // namespace wifiline
