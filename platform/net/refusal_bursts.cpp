/*
 * Tracks one open burst per refusal reason in a map: Refused opens or extends it, Ended reports
 * and removes the bursts quiet for the window, and NextEnd gives the earliest such end so the
 * owner knows when to call Ended.
 */
#include "platform/net/refusal_bursts.h"

namespace platform {

bool CRefusalBursts::Refused(const std::string& reason, Clock::time_point now) {
  auto [burst, started] = m_open.try_emplace(reason, Burst{now, 0});
  if (started) return true;
  burst->second.last = now;
  ++burst->second.unreported;
  return false;
}

std::vector<std::pair<std::string, std::size_t>> CRefusalBursts::Ended(Clock::time_point now) {
  std::vector<std::pair<std::string, std::size_t>> ended;
  for (auto burst = m_open.begin(); burst != m_open.end();) {
    // A gap exactly as long as the window ends the burst, since only shorter gaps keep it open.
    if (now - burst->second.last < m_quiet) {
      ++burst;
      continue;
    }
    ended.emplace_back(burst->first, burst->second.unreported);
    burst = m_open.erase(burst);
  }
  return ended;
}

std::optional<CRefusalBursts::Clock::time_point> CRefusalBursts::NextEnd() const {
  std::optional<Clock::time_point> next;
  for (const auto& [reason, burst] : m_open) {
    const Clock::time_point end = burst.last + m_quiet;
    if (!next || end < *next) next = end;
  }
  return next;
}

}  // namespace platform
