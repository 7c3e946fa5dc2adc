#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "provider/line_configuration.h"
#include "provider/packet_service_layer_base.h"
#include "provider/phone_line.h"
#include "provider/tapi_call.h"

namespace testsupport {

// A line that records what its transport reports, as readable words
// ("newcall", "state CONNECTED", "info CALLERID", "complete 7 0",
// "cleanup", "connected"). Call state and call objects behave as a real
// line's do: a repeated state is not reported twice, a new call replaces the
// current one, a call is present while neither idle nor unknown. The
// configuration is real and round-trips through the registry.
class RecordingPhoneLine : public IPhoneLine {
 public:
  RecordingPhoneLine() : m_configuration(0) {}

  // The transport that OnConnected asks for the call state, as a line does.
  void SetTransport(PacketServiceLayerBase* transport) { m_transport = transport; }

  void OnNewCall() override {
    std::lock_guard lock(m_mutex);
    m_call = std::make_shared<TapiCall>(nullptr);
    Record("newcall");
  }
  void OnNewCallState(DWORD state) override {
    std::lock_guard lock(m_mutex);
    if (state == m_lastState) return;
    m_lastState = state;
    m_call->SetCallState(state);
    Record("state " + StateName(state));
  }
  void OnNewCallInfo(DWORD infoStates) override {
    std::lock_guard lock(m_mutex);
    Record("info " + InfoName(infoStates));
  }
  void OnCallCompletion(DRV_REQUESTID requestID, LONG result) override {
    std::lock_guard lock(m_mutex);
    Record("complete " + std::to_string(requestID) + " " + std::to_string(result));
  }
  void OnConnected() override {
    {
      std::lock_guard lock(m_mutex);
      Record("connected");
    }
    if (m_transport != nullptr) m_transport->RequestCallState();
  }
  void LoadConfiguration() override { m_configuration.LoadFromRegistry(); }
  void SaveConfiguration() override { m_configuration.SaveToRegistry(); }
  LineConfiguration& getConfiguration() override { return m_configuration; }
  bool isCallPresent() const override { return getCall()->IsPresent(); }
  std::shared_ptr<TapiCall> getCall() const override {
    std::lock_guard lock(m_mutex);
    return m_call;
  }
  void CallCleanUp() override {
    getCall()->SetCallState(LINECALLSTATE_IDLE);
    std::lock_guard lock(m_mutex);
    Record("cleanup");
  }

  std::vector<std::string> Events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  void ClearEvents() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
  }
  // Waits until `event` has been recorded; false after `timeout`.
  bool WaitForEvent(const std::string& event, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
      for (const auto& e : m_events) {
        if (e == event) return true;
      }
      return false;
    });
  }

  static std::string StateName(DWORD state) {
    switch (state) {
      case LINECALLSTATE_IDLE: return "IDLE";
      case LINECALLSTATE_OFFERING: return "OFFERING";
      case LINECALLSTATE_DIALING: return "DIALING";
      case LINECALLSTATE_CONNECTED: return "CONNECTED";
      default: return std::to_string(state);
    }
  }
  static std::string InfoName(DWORD info) {
    switch (info) {
      case LINECALLINFOSTATE_CALLERID: return "CALLERID";
      case LINECALLINFOSTATE_CALLEDID: return "CALLEDID";
      case LINECALLINFOSTATE_CONNECTEDID: return "CONNECTEDID";
      case LINECALLINFOSTATE_ORIGIN: return "ORIGIN";
      default: return std::to_string(info);
    }
  }

 private:
  void Record(std::string event) {
    m_events.push_back(std::move(event));
    m_changed.notify_all();
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_events;
  std::shared_ptr<TapiCall> m_call = std::make_shared<TapiCall>(nullptr);  // the current call
  DWORD m_lastState = 0;
  LineConfiguration m_configuration;
  PacketServiceLayerBase* m_transport = nullptr;
};

}  // namespace testsupport
