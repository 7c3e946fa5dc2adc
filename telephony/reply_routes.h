#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "telephony/tapi_contract.h"

// Where the LINE_REPLY of each asynchronous request still outstanding at
// the daemon would go (the application and the callback instance of the
// line it concerns), so that a connection that is lost can complete those
// requests itself instead of leaving the applications waiting for ever.
// The calls' lines are learnt from the messages and replies passing by. A
// request the provider completes at once may have its LINE_REPLY pass by
// before the daemon's answer that started it: such a reply is kept until
// the start comes. Not thread-safe: the owner's lock guards it.
namespace telephony {

class ReplyRoutes {
 public:
  struct Route {
    HLINEAPP app = 0;
    DWORD_PTR instance = 0;  // the line's callback instance
  };
  struct Outstanding {
    DWORD requestId = 0;
    Route route;
  };

  // A message for `app` passes by: learns the line of a call, and a reply
  // completes its request.
  void Observe(HLINEAPP app, const LINEMESSAGE& message);
  // `call` belongs to the line `route` (a call the application made).
  void NoteCall(HCALL call, const Route& route) { m_calls[call] = route; }
  // The application deallocated `call`.
  void ForgetCall(HCALL call) { m_calls.erase(call); }
  std::optional<Route> CallRoute(HCALL call) const;
  // The daemon accepted request `requestId`; its LINE_REPLY is to come.
  void Started(DWORD requestId, const Route& route);
  // The application shut down: nothing of it is kept.
  void ForgetApp(HLINEAPP app);
  // Every request still outstanding, which is forgotten.
  std::vector<Outstanding> TakeOutstanding();

 private:
  // Replies seen before their start; more than this many means starts that
  // never come, and the oldest is forgotten.
  static constexpr std::size_t kEarlyRepliesKept = 256;

  std::map<HCALL, Route> m_calls;         // calls the application holds
  std::map<DWORD, Route> m_outstanding;  // by request identifier
  std::set<DWORD> m_early;               // replies seen before their start
};

}  // namespace telephony
