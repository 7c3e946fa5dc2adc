#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ring/incoming_calls.h"

// The rules of the notifications that tell what is wrong with a line (its
// provider cannot reach the line-sharing service or the phone, or the line
// does not open), apart from the bus and the lines: one notification per
// line, shown when a problem appears, replaced when it changes, withdrawn
// when it clears; the same problem is not told twice, also after the user
// dismissed it. The caller applies the returned steps. Plain data; one thread.
namespace desktopring {

// A step of a line's notice, with the line it belongs to.
struct LineStep {
  unsigned line = 0;
  NotificationStep step;
};

class LineNotices {
 public:
  // The line (`lineName`) now has `problem`; empty when nothing is wrong.
  std::optional<LineStep> Problem(unsigned line, const std::string& lineName, const std::string& problem);

  // The server gave the line's notification this identifier.
  void Shown(unsigned line, uint32_t notification);
  // The server closed `notification` (dismissed, expired); nothing to withdraw later.
  void Closed(uint32_t notification);

  // A new server knows none of the old notifications: every problem again.
  std::vector<LineStep> ServerRestarted();
  // The lines went away: withdraw every notice and forget the problems.
  std::vector<LineStep> LinesLost();

 private:
  struct Notice {
    std::string lineName;
    std::string problem;        // empty when nothing is wrong
    uint32_t notification = 0;  // 0 when none is shown
  };
  static NotificationStep Showing(const Notice& notice);

  std::map<unsigned, Notice> m_lines;
};

}  // namespace desktopring
