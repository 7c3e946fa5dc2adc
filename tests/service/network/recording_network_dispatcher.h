/*
 * Records the dispatcher callbacks in the order they arrive. Each callback takes ownership of the
 * record it is handed. It copies what tests check into m_actions and/or m_events inside
 * m_waiter.Update, so that threads blocked in WaitForActions or WaitForEvents can check their
 * condition again. Actions and Events return copies taken under the waiter's mutex.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../../platform/net/loopback.h"
#include "service/network/network_message_dispatcher.h"
#include "service/records/call_action_info.h"
#include "service/records/client_request_info.h"
#include "service/records/user_state_info.h"

// Stands in for the service core: keeps what the layer hands on, in order.
class RecordingNetworkDispatcher : public INetworkMessageDispatcher {
 public:
  struct Action {
    std::string callId;
    int requestId;
    int code;
    std::string number;
  };

  void OnActionRequest(CCallActionInfo* action) override {
    // The callback owns the record it is given; the unique_ptr deletes it when the callback
    // returns, after its fields were copied out.
    std::unique_ptr<CCallActionInfo> owned(action);
    m_waiter.Update([&] {
      m_actions.push_back({owned->CallID.get(), owned->RequestID.get(), owned->CallAction.get(),
                           owned->PhoneNumber.get()});
      m_events.push_back("action " + owned->CallID.get());
    });
  }
  void OnClientRequest(CClientRequestInfo* request) override {
    std::unique_ptr<CClientRequestInfo> owned(request);
    m_waiter.Update([&] {
      m_events.push_back("request " + std::to_string(owned->ClientRequest.get()) + " " + owned->Param1.get());
    });
  }
  void OnNewClientConnected() override {
    m_waiter.Update([&] { m_events.push_back("connected"); });
  }
  void OnUserStateInfo(CUserStateInfo* state) override {
    std::unique_ptr<CUserStateInfo> owned(state);
    m_waiter.Update([&] { m_events.push_back("user " + owned->DisplayName.get()); });
  }

  bool WaitForActions(std::size_t count) {
    // Returns WaitFor's result, so false means the count was not reached while waiting.
    return m_waiter.WaitFor([&] { return m_actions.size() >= count; });
  }
  bool WaitForEvents(std::size_t count) {
    return m_waiter.WaitFor([&] { return m_events.size() >= count; });
  }
  std::vector<Action> Actions() {
    std::lock_guard lock(m_waiter.mutex());
    return m_actions;
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(m_waiter.mutex());
    return m_events;
  }

 private:
  nettest::Waiter m_waiter;
  std::vector<Action> m_actions;
  std::vector<std::string> m_events;
};
