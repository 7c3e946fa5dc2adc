#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_notifications.h"

// The rules of the incoming-call notifications, apart from the bus and the
// lines: which notification a call shows as it rings, is answered, rejected
// or missed. The caller applies the returned steps. Plain data; one thread.
namespace desktopring {

struct NotificationStep {
  enum class Kind { kShow, kWithdraw };
  Kind kind = Kind::kShow;
  uint32_t call = 0;
  desktop::Notification notification;  // for kShow; `replaces` set when it replaces one
  uint32_t shown = 0;                  // for kWithdraw: the notification to withdraw
};

inline constexpr const char* kAnswerAction = "answer";
inline constexpr const char* kRejectAction = "reject";

class IncomingCalls {
 public:
  // A call rang on `line` (its name); shows it unless it is already known.
  std::optional<NotificationStep> Offered(uint32_t call, const std::string& line);
  // The caller's number and name became known or changed.
  std::optional<NotificationStep> Caller(uint32_t call, const std::string& number, const std::string& name);
  // The call was answered, here or elsewhere: its notification goes.
  std::optional<NotificationStep> Connected(uint32_t call);
  // The call ended; unanswered and not rejected here, it was missed. The call is forgotten.
  std::optional<NotificationStep> Ended(uint32_t call);
  // The user rejected it from the notification: no "missed" for it.
  void Rejected(uint32_t call);

  // The server gave the call's notification this identifier.
  void Shown(uint32_t call, uint32_t notification);
  // The server closed `notification` (dismissed, expired); nothing to withdraw later.
  void Closed(uint32_t notification);
  // The call a notification belongs to, when it is one of a ringing call.
  std::optional<uint32_t> CallOf(uint32_t notification) const;

  // A new server knows none of the old notifications: every ringing call again.
  std::vector<NotificationStep> ServerRestarted();
  // The lines went away with their calls: withdraw everything, forget everything.
  std::vector<NotificationStep> LinesLost();

  std::size_t size() const { return m_calls.size(); }

 private:
  struct Call {
    std::string line;
    std::string number;
    std::string name;
    uint32_t notification = 0;  // 0 when none is shown
    bool ringing = true;        // false once connected
    bool rejected = false;
  };
  NotificationStep Ringing(uint32_t call, const Call& state) const;
  static std::string Caller(const Call& call);

  std::map<uint32_t, Call> m_calls;  // the lines' calls, forgotten when they end
};

}  // namespace desktopring
