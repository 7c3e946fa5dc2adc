#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "telephony/tapi_contract.h"

// The call actions a line has started and whose completion (LINE_REPLY) it
// still awaits, by the runtime's request number. Every started action has
// its own entry, so several actions in flight on one line each get their
// result. Bounded: a full table refuses new actions (the caller answers
// them with an error), and entries that never complete expire.
//
// Not thread-safe: used on the thread that runs the line's operations.
class CPendingLineRequests {
 public:
  using Clock = std::chrono::steady_clock;

  // One started action: what its result message repeats of the request,
  // and whether the action is the service's own (no result is sent for it).
  struct Entry {
    std::string callId;
    std::int32_t requestId = 0;  // the client's RequestID
    LONG requestNumber = 0;      // the runtime's, sent as CallActionResult
    bool local = false;
    Clock::time_point started;
  };

  explicit CPendingLineRequests(std::size_t capacity) : m_capacity(capacity) {}
  CPendingLineRequests(const CPendingLineRequests&) = delete;
  CPendingLineRequests& operator=(const CPendingLineRequests&) = delete;

  bool Full() const { return m_entries.size() >= m_capacity; }
  std::size_t Size() const { return m_entries.size(); }

  // Records a started action by its request number; an entry of an
  // earlier action under the same number (which the runtime reuses only
  // once it has completed) is replaced.
  void Add(Entry entry) { m_entries[entry.requestNumber] = std::move(entry); }

  // The entry of `requestNumber`, taken out of the table; none when no
  // action of this line waits for that number.
  std::optional<Entry> Take(LONG requestNumber);

  // The entries started before `deadline`, taken out of the table.
  std::vector<Entry> TakeStartedBefore(Clock::time_point deadline);

  // Every entry, taken out (the line closes: no completion will come).
  std::vector<Entry> TakeAll();

 private:
  std::size_t m_capacity;
  std::map<LONG, Entry> m_entries;
};
