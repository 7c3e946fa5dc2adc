#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

// Limits of the work the clients can queue on the telephony side. Every
// queue that outside input grows has one, so a client that floods the
// service gets error results instead of growing its memory.
struct CWorkQueueLimits {
  std::size_t actionsPerClient = 256;  // call actions queued for one connection
  std::size_t actions = 4096;          // call actions queued in all
  std::size_t requestsPerClient = 32;  // client requests queued for one connection
  std::size_t requests = 256;          // client requests queued in all
};

// A first-in first-out queue of records from the network that counts what
// each client connection has in it and refuses a record over the client's
// limit or the queue's. The counts of clients with nothing queued are
// dropped, so nothing here grows with the number of clients that came and
// went. Any thread; the lock is held only to add or take one record.
template <class Item>
class CClientWorkQueue {
 public:
  enum class Admission { Queued, Merged, Refused };

  CClientWorkQueue() = default;
  CClientWorkQueue(const CClientWorkQueue&) = delete;
  CClientWorkQueue& operator=(const CClientWorkQueue&) = delete;

  void SetLimits(std::size_t perClient, std::size_t total) {
    std::lock_guard lock(m_mutex);
    m_perClient = perClient;
    m_total = total;
  }

  // Queues `item` of connection `client` (0: the service's own) and takes
  // it (Queued). When `sameWork` says a queued record does the same work,
  // `item` is left to the caller (Merged): the queued one answers both.
  // Over a limit `item` is left to the caller as well (Refused).
  Admission Push(std::unique_ptr<Item>& item, std::uint64_t client,
                 const std::function<bool(const Item&)>& sameWork = nullptr) {
    std::lock_guard lock(m_mutex);
    if (sameWork) {
      for (const auto& queued : m_items) {
        if (sameWork(*queued.second)) return Admission::Merged;
      }
    }
    std::size_t& count = m_counts[client];
    if (m_items.size() >= m_total || count >= m_perClient) {
      if (count == 0) m_counts.erase(client);
      return Admission::Refused;
    }
    ++count;
    m_items.emplace_back(client, std::move(item));
    return Admission::Queued;
  }

  // The oldest record, or null when the queue is empty.
  std::unique_ptr<Item> Take() {
    std::lock_guard lock(m_mutex);
    if (m_items.empty()) return nullptr;
    auto [client, item] = std::move(m_items.front());
    m_items.pop_front();
    auto count = m_counts.find(client);
    if (count != m_counts.end() && --count->second == 0) m_counts.erase(count);
    return std::move(item);
  }

  std::size_t Size() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
  }
  // Connections with records queued (for the tests: it must fall back to 0).
  std::size_t ClientCount() const {
    std::lock_guard lock(m_mutex);
    return m_counts.size();
  }

 private:
  mutable std::mutex m_mutex;  // guards everything below
  std::size_t m_perClient = 0;
  std::size_t m_total = 0;
  std::deque<std::pair<std::uint64_t, std::unique_ptr<Item>>> m_items;
  std::unordered_map<std::uint64_t, std::size_t> m_counts;  // clients with records queued
};
