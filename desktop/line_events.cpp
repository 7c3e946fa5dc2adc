#include "desktop/line_events.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace desktop {

LineEventPump::~LineEventPump() {
  Stop();
  if (m_fd >= 0) close(m_fd);
}

bool LineEventPump::Start(HLINEAPP app) {
  m_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
  if (m_fd < 0) return false;
  m_thread = std::thread([this, app] { Run(app); });
  return true;
}

void LineEventPump::Stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

void LineEventPump::Run(HLINEAPP app) {
  while (!m_stop) {
    LINEMESSAGE message{};
    const LONG result = lineGetMessage(app, &message, 200);
    if (result == LINEERR_INVALAPPHANDLE) return;
    if (result != 0) continue;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_queue.push_back(message);
    }
    const uint64_t one = 1;
    if (write(m_fd, &one, sizeof one) < 0) {
      // Only an overflow of the counter fails, far beyond any queue; the
      // message stays queued and the next one makes the descriptor readable.
    }
  }
}

std::optional<LINEMESSAGE> LineEventPump::Next() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_queue.empty()) return std::nullopt;
  uint64_t one = 0;
  if (read(m_fd, &one, sizeof one) < 0) {
    // The count follows the queue; a failed read leaves it one ahead, which
    // only costs a wake-up that finds nothing.
  }
  const LINEMESSAGE message = m_queue.front();
  m_queue.pop_front();
  return message;
}

}  // namespace desktop
