#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "../network/xml_wire_client.h"
#include "service/server/tapi_server.h"
#include "telephony/runtime_fixture.h"

namespace servertest {

using namespace std::chrono_literals;
using wiretest::OfType;
using wiretest::WireMessage;
using wiretest::WireRecord;
using wiretest::XmlWireClient;

inline const std::string kLine0 = "Test Line 0 – Süd";
inline const std::string kLine1 = "Test Line 1 – Süd";

// The service core on the test provider's two lines, reached by clients that
// speak the wire format over loopback.
class TapiServerTest : public TelephonyTest {
 protected:
  void SetUp() override {
    ::setenv("TEST_PROVIDER_LINES", "2", 1);
    AddProvider("test_provider_unhold.tsp");
  }
  void TearDown() override {
    if (m_server) m_server->StopServer();
  }

  // Writes the configuration file the service reads at construction;
  // `adjust` may change it further.
  static void Configure(const std::string& port,
                        const std::function<void(CServerConfiguration&)>& adjust = nullptr) {
    CServerConfigurationStore store;
    {
      auto lock = store.lock();
      store.configuration().SocketBindingPort.set(port);
      if (adjust) adjust(store.configuration());
    }
    ASSERT_TRUE(store.SaveConfiguration());
  }

  void Start(const std::string& port = "0",
             const std::function<void(CServerConfiguration&)>& adjust = nullptr) {
    Configure(port, adjust);
    m_server = std::make_unique<CTapiServer>();
    ASSERT_TRUE(m_server->StartServer());
    m_port = m_server->GetNetworkLayer().GetLocalAddress().port;
  }

  // Everything the service broadcast before this call has reached `client`.
  static void Drain(XmlWireClient& client) {
    ASSERT_TRUE(client.Send(WireRecord("CKeepAliveRequestInfo", {})));
    ASSERT_TRUE(client.WaitFor(OfType("CKeepAliveResponseInfo")));
  }

  // The wire texts of a client's call action and client request.
 public:
  static std::string Action(const std::string& callId, const std::string& action, int requestId,
                            const std::string& number = "") {
    return WireRecord("CCallActionInfo", {{"CallID", callId},
                                          {"RequestID", std::to_string(requestId)},
                                          {"CallAction", action},
                                          {"PhoneNumber", number},
                                          {"GroupID", ""}});
  }
  static std::string Request(const std::string& request, const std::string& param = "") {
    return WireRecord("CClientRequestInfo",
                      {{"RequestID", "0"}, {"Param1", param}, {"ClientRequest", request}});
  }

 protected:
  static std::function<bool(const WireMessage&)> State(const std::string& callId, const std::string& state) {
    return [=](const WireMessage& m) {
      return m.type == "CCallStateInfo" && m["CallID"] == callId && m["LineCallState"] == state;
    };
  }

  std::unique_ptr<CTapiServer> m_server;
  uint16_t m_port = 0;
};

}  // namespace servertest
