#include "service/network/connection_framers.h"

void CConnectionFramers::Add(platform::ConnectionId connection, CMessageFramer::RecordHandler handler) {
  auto framer = std::make_shared<CMessageFramer>(std::move(handler));
  std::lock_guard lock(m_mutex);
  m_framers[connection] = std::move(framer);
}

bool CConnectionFramers::Feed(platform::ConnectionId connection, std::string_view chunk) {
  std::shared_ptr<CMessageFramer> framer;
  {
    std::lock_guard lock(m_mutex);
    auto found = m_framers.find(connection);
    if (found == m_framers.end()) return false;
    framer = found->second;
  }
  // Only this connection's callbacks use its framer, one at a time, so the
  // messages are cut and handled without holding the map's lock.
  return framer->Append(chunk);
}

void CConnectionFramers::Remove(platform::ConnectionId connection) {
  std::lock_guard lock(m_mutex);
  m_framers.erase(connection);
}

std::size_t CConnectionFramers::Count() const {
  std::lock_guard lock(m_mutex);
  return m_framers.size();
}
