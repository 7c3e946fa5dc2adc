#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/net/socket_address.h"
#include "service/records/message_framer.h"

// One message framer per open connection, so the bytes of two clients are
// never spliced into one message. Add, Feed and Remove of one connection
// come in that order from that connection's serialised callbacks; different
// connections may call at the same time.
class CConnectionFramers {
 public:
  CConnectionFramers() = default;
  CConnectionFramers(const CConnectionFramers&) = delete;
  CConnectionFramers& operator=(const CConnectionFramers&) = delete;

  // Starts a connection's framer; its complete messages go to `handler`.
  void Add(platform::ConnectionId connection, CMessageFramer::RecordHandler handler);

  // Feeds one received chunk to the connection's framer (handler calls run
  // here). False when the connection has more than the framer's bound
  // pending without a closing tag (the pending text is dropped) or is not
  // known.
  bool Feed(platform::ConnectionId connection, std::string_view chunk);

  // Forgets the connection and whatever it had pending.
  void Remove(platform::ConnectionId connection);

  std::size_t Count() const;

 private:
  mutable std::mutex m_mutex;  // guards the map, not the framers in it
  std::unordered_map<platform::ConnectionId, std::shared_ptr<CMessageFramer>> m_framers;
};
