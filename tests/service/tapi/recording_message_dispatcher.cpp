/*
 * Records every report under one mutex and wakes waiters with notify_all after each report, so
 * WaitUntil rechecks its condition on every report. Snapshot copies the records one by one under
 * the same lock, so the test can read while the layer keeps reporting.
 */
#include "recording_message_dispatcher.h"

#include "service/tapi/tapi_address.h"

void RecordingMessageDispatcher::OnLineOpen(Address& address) {
  std::lock_guard lock(m_mutex);
  m_reports.opened.push_back(address.getName());
  m_changed.notify_all();
}

void RecordingMessageDispatcher::OnCallStateEvent(Address&, CTapiCall& call) {
  std::lock_guard lock(m_mutex);
  m_reports.states.emplace_back().copyFrom(call.stateInfo);
  m_changed.notify_all();
}

void RecordingMessageDispatcher::OnCallActionResultEvent(Address&, CCallActionResultInfo& result) {
  std::lock_guard lock(m_mutex);
  m_reports.results.emplace_back().copyFrom(result);
  m_changed.notify_all();
}

void RecordingMessageDispatcher::OnBroadcastMessage(xmls::Serializable& message) {
  // The hook runs before the lock is taken, so a hook that blocks leaves Snapshot and WaitUntil
  // free to run.
  if (m_onBroadcast) m_onBroadcast();
  std::lock_guard lock(m_mutex);
  m_reports.broadcasts.push_back(message.toXML());
  m_changed.notify_all();
}

RecordingMessageDispatcher::Reports RecordingMessageDispatcher::Snapshot() {
  std::lock_guard lock(m_mutex);
  Reports copy;
  copy.opened = m_reports.opened;
  for (const auto& s : m_reports.states) copy.states.emplace_back().copyFrom(s);
  for (const auto& r : m_reports.results) copy.results.emplace_back().copyFrom(r);
  copy.broadcasts = m_reports.broadcasts;
  return copy;
}

bool RecordingMessageDispatcher::WaitUntil(const std::function<bool(const Reports&)>& done,
                                           std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  // The predicate is checked before any wait, so a condition already met returns at once. The
  // result is false when the timeout passes and the condition is still unmet.
  return m_changed.wait_for(lock, timeout, [&] { return done(m_reports); });
}
