/*
 * Runs the layer against the test provider's two lines, with a recording dispatcher in place of
 * the service core, so tests can queue work and then inspect what was reported. SetUp fixes the
 * line count and adds the provider. Line edits configuration records, and must be used before
 * Start. Start saves the configuration, builds the layer, runs an optional hook, starts the host
 * and finally the server. QueueCall and QueueRequest feed the running layer. Reached, ResultFor
 * and FindResult read the dispatcher's recorded Reports.
 */
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "recording_message_dispatcher.h"
#include "service/tapi/tapi_layer.h"
#include "telephony/runtime_fixture.h"

using Layer = CTapiLayerImpl<ITapiMessageDispatcher>;
using Reports = RecordingMessageDispatcher::Reports;

// Names the provider's lines are expected to report; both hold non-ASCII characters, so name
// comparisons cover more than plain ASCII.
inline const std::string kLine0 = "Test Line 0 – Süd";
inline const std::string kLine1 = "Test Line 1 – Süd";

// The layer on the test provider's lines, with the service core replaced by
// a recorder. The configuration is saved before a start, since a restart
// reads it from its file again.
class TapiLayerTest : public TelephonyTest {
 protected:
  explicit TapiLayerTest(Host host = HostFromEnvironment()) : TelephonyTest(host) {}

  void SetUp() override {
    ::setenv("TEST_PROVIDER_LINES", "2", 1);
    AddProvider("test_provider_unhold.tsp");
  }

  void Start(const std::function<void(Layer&)>& beforeStart = nullptr) {
    // An ASSERT in this helper returns only from Start, not from the calling test, which keeps
    // running after a failure.
    ASSERT_TRUE(m_store.SaveConfiguration());
    m_layer = std::make_unique<Layer>(&m_dispatcher, m_store);
    // The hook sees the constructed layer before the host and server start, e.g. to shorten retry
    // delays.
    if (beforeStart) beforeStart(*m_layer);
    StartHost();
    ASSERT_TRUE(m_layer->StartServer());
  }

  // Holds the store lock while it gets the record for `name` and sets its AddressName.
  CAddressSettings& Line(const std::string& name) {
    auto lock = m_store.lock();
    CAddressSettings& settings = m_store.configuration().registerAddress(name);
    settings.AddressName.set(name);
    return settings;
  }

  void QueueCall(const std::string& callId, int code, int requestId = 0, const std::string& number = "") {
    auto* action = new CCallActionInfo;
    action->CallID.set(callId);
    action->CallAction.set(code);
    action->RequestID.set(requestId);
    action->PhoneNumber.set(number);
    m_layer->AddCallAction(action);
  }

  void QueueRequest(int code, const std::string& param = "") {
    auto* request = new CClientRequestInfo;
    request->ClientRequest.set(code);
    request->Param1.set(param);
    m_layer->AddClientRequest(request);
  }

  // Scans the reports newest first and judges only the latest state of `callId`: CONNECTED then
  // IDLE makes Reached(CONNECTED) false.
  static std::function<bool(const Reports&)> Reached(const std::string& callId, DWORD state) {
    return [callId, state](const Reports& r) {
      for (auto it = r.states.rbegin(); it != r.states.rend(); ++it) {
        if (it->CallID.get() == callId) return static_cast<DWORD>(it->LineCallState.get()) == state;
      }
      return false;
    };
  }

  static std::function<bool(const Reports&)> ResultFor(int requestId) {
    return [requestId](const Reports& r) {
      for (const auto& result : r.results) {
        if (result.RequestID.get() == requestId) return true;
      }
      return false;
    };
  }

  // Returns the first matching result; the pointer is valid only while `r` lives.
  static const CCallActionResultInfo* FindResult(const Reports& r, int requestId) {
    for (const auto& result : r.results) {
      if (result.RequestID.get() == requestId) return &result;
    }
    return nullptr;
  }

  CServerConfigurationStore m_store;
  RecordingMessageDispatcher m_dispatcher;
  std::unique_ptr<Layer> m_layer;
};
