/*
 * Takes started actions out of the table in one of three ways: by request number, by age against a
 * deadline, or all at once. Each entry is moved out before its map node is erased.
 */
#include "service/tapi/pending_line_requests.h"

#include <utility>

std::optional<CPendingLineRequests::Entry> CPendingLineRequests::Take(LONG requestNumber) {
  auto found = m_entries.find(requestNumber);
  if (found == m_entries.end()) return std::nullopt;
  Entry entry = std::move(found->second);
  m_entries.erase(found);
  return entry;
}

std::vector<CPendingLineRequests::Entry> CPendingLineRequests::TakeStartedBefore(Clock::time_point deadline) {
  std::vector<Entry> expired;
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (it->second.started < deadline) {
      expired.push_back(std::move(it->second));
      // erase returns the next iterator, so the walk continues, and expired entries come back in
      // ascending request number.
      it = m_entries.erase(it);
    } else {
      ++it;
    }
  }
  return expired;
}

std::vector<CPendingLineRequests::Entry> CPendingLineRequests::TakeAll() {
  std::vector<Entry> all;
  for (auto& [number, entry] : m_entries) all.push_back(std::move(entry));
  m_entries.clear();
  return all;
}
