#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "service/records/call_action_result_info.h"
#include "service/records/call_state_info.h"
#include "service/tapi/tapi_message_dispatcher.h"

// Stands in for the service core: keeps copies of everything the layer
// reports, in order. The layer reports on its event thread, the test reads
// on its own: read through Snapshot or wait with WaitUntil.
class RecordingMessageDispatcher : public ITapiMessageDispatcher {
 public:
  struct Reports {
    std::list<std::string> opened;  // line names
    std::list<CCallStateInfo> states;
    std::list<CCallActionResultInfo> results;
    std::list<std::string> broadcasts;  // XML of each record
  };

  void OnLineOpen(Address& address) override;
  void OnCallStateEvent(Address& address, CTapiCall& call) override;
  void OnCallActionResultEvent(Address& address, CCallActionResultInfo& result) override;
  void OnBroadcastMessage(xmls::Serializable& message) override;

  Reports Snapshot();
  // True once `done` holds for the reports (checked on every report).
  bool WaitUntil(const std::function<bool(const Reports&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Runs inside OnBroadcastMessage on the reporting thread (for blocking a turn).
  std::function<void()> m_onBroadcast;

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  Reports m_reports;
};
