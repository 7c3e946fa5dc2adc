/*
 * Keeps three tables under the owner's lock: call handles mapped to the line route learnt from
 * passing messages, started requests still awaiting their LINE_REPLY, and replies that arrived
 * before their start. Observe and Started meet in the middle: whichever of a request's reply and
 * start comes second removes the record left by the first.
 */
#include "telephony/reply_routes.h"

namespace telephony {

void ReplyRoutes::Observe(HLINEAPP app, const LINEMESSAGE& message) {
  switch (message.dwMessageID) {
    case LINE_CALLSTATE:
    case LINE_CALLINFO:
      m_calls[static_cast<HCALL>(message.hDevice)] = Route{app, message.dwCallbackInstance};
      break;
    case LINE_APPNEWCALL:
      // For a new incoming call the handle is in dwParam2, not in hDevice.
      m_calls[static_cast<HCALL>(message.dwParam2)] = Route{app, message.dwCallbackInstance};
      break;
    case LINE_REPLY: {
      const auto requestId = static_cast<DWORD>(message.dwParam1);
      if (m_outstanding.erase(requestId) == 0) {
        m_early.insert(requestId);
        // The set is ordered by identifier, so the entry dropped is the smallest identifier kept.
        if (m_early.size() > kEarlyRepliesKept) m_early.erase(m_early.begin());
      }
      break;
    }
    default:
      break;
  }
}

std::optional<ReplyRoutes::Route> ReplyRoutes::CallRoute(HCALL call) const {
  auto it = m_calls.find(call);
  if (it == m_calls.end()) return std::nullopt;
  return it->second;
}

void ReplyRoutes::Started(DWORD requestId, const Route& route) {
  // A reply already seen uses up the start, so nothing stays outstanding for it.
  if (m_early.erase(requestId) == 0) m_outstanding[requestId] = route;
}

void ReplyRoutes::ForgetApp(HLINEAPP app) {
  std::erase_if(m_calls, [app](const auto& entry) { return entry.second.app == app; });
  std::erase_if(m_outstanding, [app](const auto& entry) { return entry.second.app == app; });
}

std::vector<ReplyRoutes::Outstanding> ReplyRoutes::TakeOutstanding() {
  std::vector<Outstanding> taken;
  for (const auto& [requestId, route] : m_outstanding) taken.push_back(Outstanding{requestId, route});
  m_outstanding.clear();
  return taken;
}

}  // namespace telephony
