/*
 * Bounded memory of closed call IDs: a set answers lookups, and a deque of arrival order lets the
 * oldest be evicted.
 */
#include "agent/closed_call_ids.h"

CClosedCallIDs::CClosedCallIDs(std::size_t capacity) : m_capacity(capacity) {}

void CClosedCallIDs::Remember(const std::string& callID) {
  // A repeated ID fails the insert and keeps its old place in the order.
  if (callID.empty() || m_capacity == 0 || !m_known.insert(callID).second) return;
  m_order.push_back(callID);
  if (m_order.size() > m_capacity) {
    m_known.erase(m_order.front());
    m_order.pop_front();
  }
}

bool CClosedCallIDs::Contains(const std::string& callID) const { return m_known.count(callID) != 0; }
