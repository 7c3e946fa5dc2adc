#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

// Keeps a flood of refused clients from becoming a flood of trace lines:
// refusals for one reason that follow each other with gaps shorter than the
// quiet window form one burst. Only the first refusal of a burst is to be
// reported; the rest are counted and reported as a number once the burst
// has been quiet for the window. Holds one entry per reason with an open
// burst, so it stays as small as the set of reasons.
//
// Not thread-safe: one owner (the server's accepting side) calls it.
class CRefusalBursts {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CRefusalBursts(std::chrono::milliseconds quiet) : m_quiet(quiet) {}

  // A client was refused for `reason` at `now`. True when this refusal
  // starts a burst and is to be reported; false when it is counted only.
  bool Refused(const std::string& reason, Clock::time_point now);

  // The bursts that have been quiet for the window by `now`, with the number
  // of their refusals that were not reported (0 when the first was the
  // only one); they are forgotten.
  std::vector<std::pair<std::string, std::size_t>> Ended(Clock::time_point now);

  // When the earliest open burst ends if no further refusal comes; none
  // when no burst is open.
  std::optional<Clock::time_point> NextEnd() const;

 private:
  struct Burst {
    Clock::time_point last;      // the latest refusal of the burst
    std::size_t unreported = 0;  // refusals after the first
  };

  std::chrono::milliseconds m_quiet;
  std::unordered_map<std::string, Burst> m_open;  // by reason
};

}  // namespace platform
