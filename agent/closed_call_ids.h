#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_set>

// The CallIDs of the calls the line has closed most recently, so that a
// state the service sends late for one of them does not bring it back. It
// keeps at most `capacity` of them and forgets the oldest first: a late
// state comes within moments of the close, and a line that handles calls
// for months must not keep one entry per call. Not thread-safe; the line's
// lock guards it.
class CClosedCallIDs {
 public:
  explicit CClosedCallIDs(std::size_t capacity);

  // Notes `callID` (again: nothing changes); empty IDs are not kept.
  void Remember(const std::string& callID);
  bool Contains(const std::string& callID) const;
  std::size_t size() const { return m_order.size(); }
  std::size_t capacity() const { return m_capacity; }

 private:
  std::size_t m_capacity;
  std::deque<std::string> m_order;         // oldest first
  std::unordered_set<std::string> m_known;  // the same IDs, for the lookup per received state
};
