/*
 * Keeps one record per call that the lines report, and turns each change of a call into at most
 * one notification step. A ringing call is shown with Answer and Reject, and answering withdraws
 * it. An unanswered end becomes a "missed" notice that replaces the ringing one, while a rejected
 * end only withdraws it. The caller applies each step and hands the server's identifier back
 * through Shown; later steps use it as `replaces` or as the notification to withdraw, and Closed,
 * ServerRestarted and LinesLost clear or rebuild these identifiers.
 */
#include "desktop/ring/incoming_calls.h"

namespace desktopring {

std::string IncomingCalls::Caller(const Call& call) {
  // With both set the text is the name followed by the number in parentheses; with neither set it
  // falls back to the fixed phrase below.
  if (!call.name.empty() && !call.number.empty()) return call.name + " (" + call.number + ")";
  if (!call.name.empty()) return call.name;
  if (!call.number.empty()) return call.number;
  return "an unknown caller";
}

NotificationStep IncomingCalls::Ringing(uint32_t call, const Call& state) const {
  NotificationStep step;
  step.call = call;
  step.notification.summary = "Call from " + Caller(state);
  step.notification.body = "Incoming call on " + state.line;
  step.notification.actions = {{kAnswerAction, "Answer"}, {kRejectAction, "Reject"}};
  // Carrying the shown identifier makes a second Ringing step, for example after the party becomes
  // known, update the same notification; 0 asks for a new one.
  step.notification.replaces = state.notification;
  step.notification.resident = true;
  step.notification.critical = true;
  return step;
}

std::optional<NotificationStep> IncomingCalls::Offered(uint32_t call, const std::string& line) {
  // A repeated offer of a known call yields nothing, so one call never shows two ringing
  // notifications.
  if (m_calls.count(call) != 0) return std::nullopt;
  Call& state = m_calls[call];
  state.line = line;
  return Ringing(call, state);
}

std::optional<NotificationStep> IncomingCalls::Caller(uint32_t call, const std::string& number,
                                                      const std::string& name) {
  auto found = m_calls.find(call);
  // Unknown calls and an unchanged party yield nothing; right after Offered both strings are
  // empty, so an empty party also yields nothing and the Offered step stands.
  if (found == m_calls.end() || (found->second.number == number && found->second.name == name))
    return std::nullopt;
  found->second.number = number;
  found->second.name = name;
  // An answered or rejected call still records the new party, but nothing more is shown for it.
  if (!found->second.ringing || found->second.rejected) return std::nullopt;
  return Ringing(call, found->second);
}

std::optional<NotificationStep> IncomingCalls::Connected(uint32_t call) {
  auto found = m_calls.find(call);
  if (found == m_calls.end() || !found->second.ringing) return std::nullopt;
  // Ringing is cleared even when nothing is shown, so a later Ended treats the call as answered,
  // not missed.
  found->second.ringing = false;
  const uint32_t shown = found->second.notification;
  found->second.notification = 0;
  if (shown == 0) return std::nullopt;
  return NotificationStep{NotificationStep::Kind::kWithdraw, call, {}, shown};
}

std::optional<NotificationStep> IncomingCalls::Ended(uint32_t call) {
  auto found = m_calls.find(call);
  if (found == m_calls.end()) return std::nullopt;
  // Copied because erasing `found` invalidates the reference.
  const Call state = found->second;
  m_calls.erase(found);
  if (!state.ringing) return std::nullopt;
  // Rejected here: its ringing notification is only withdrawn, and no "missed" notice follows.
  if (state.rejected) {
    if (state.notification == 0) return std::nullopt;
    return NotificationStep{NotificationStep::Kind::kWithdraw, call, {}, state.notification};
  }
  NotificationStep step;
  step.call = call;
  step.notification.summary = "Missed call from " + Caller(state);
  step.notification.body = "on " + state.line;
  // The missed notice replaces the ringing one in place; it has no actions and is neither resident
  // nor critical.
  step.notification.replaces = state.notification;
  return step;
}

void IncomingCalls::Rejected(uint32_t call) {
  auto found = m_calls.find(call);
  if (found != m_calls.end()) found->second.rejected = true;
}

void IncomingCalls::Shown(uint32_t call, uint32_t notification) {
  auto found = m_calls.find(call);
  if (found != m_calls.end()) found->second.notification = notification;
}

void IncomingCalls::Closed(uint32_t notification) {
  for (auto& [call, state] : m_calls) {
    if (state.notification == notification) state.notification = 0;
  }
}

std::optional<uint32_t> IncomingCalls::CallOf(uint32_t notification) const {
  for (const auto& [call, state] : m_calls) {
    // Identifier 0 means none is shown and never matches; answered calls no longer take actions.
    if (notification != 0 && state.notification == notification && state.ringing) return call;
  }
  return std::nullopt;
}

std::vector<NotificationStep> IncomingCalls::ServerRestarted() {
  std::vector<NotificationStep> steps;
  for (auto& [call, state] : m_calls) {
    // Reset before Ringing, so the new step has `replaces` 0 and the new server is not asked to
    // replace an identifier it never issued.
    state.notification = 0;
    if (state.ringing && !state.rejected) steps.push_back(Ringing(call, state));
  }
  return steps;
}

std::vector<NotificationStep> IncomingCalls::LinesLost() {
  std::vector<NotificationStep> steps;
  for (const auto& [call, state] : m_calls) {
    if (state.notification != 0)
      steps.push_back({NotificationStep::Kind::kWithdraw, call, {}, state.notification});
  }
  m_calls.clear();
  return steps;
}

}  // namespace desktopring
