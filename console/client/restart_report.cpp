#include "console/client/restart_report.h"

#include <algorithm>
#include <functional>

namespace {

// A message as sent ends in a line feed, which the receiver finds at the
// start of the next message: only what lies between counts.
std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

void CRestartReport::Reset() {
  m_expected.clear();
  m_restartRequested = false;
}

void CRestartReport::OnConfigurationSent(std::string_view text) {
  text = Trimmed(text);
  Push(Expected{false, false, std::hash<std::string_view>()(text), text.size()});
}

void CRestartReport::OnRestartRequested() { m_restartRequested = true; }

void CRestartReport::OnConfigurationRequested() {
  const bool afterRestart = m_restartRequested;
  m_restartRequested = false;
  Push(Expected{true, afterRestart, 0, 0});
}

void CRestartReport::Push(Expected expected) {
  if (m_expected.size() == kMaxExpected) {
    // The oldest is given up; a restart it was to report is reported by
    // the next answer instead.
    const bool reportsRestart = m_expected.front().reportsRestart;
    m_expected.pop_front();
    if (reportsRestart) {
      auto next = std::find_if(m_expected.begin(), m_expected.end(), [](const Expected& e) { return e.isAnswer; });
      if (next != m_expected.end()) {
        next->reportsRestart = true;
      } else if (expected.isAnswer) {
        expected.reportsRestart = true;
      } else {
        m_restartRequested = true;
      }
    }
  }
  m_expected.push_back(expected);
}

bool CRestartReport::OnConfigurationReceived(std::string_view text) {
  text = Trimmed(text);
  const std::size_t hash = std::hash<std::string_view>()(text);
  auto echo = std::find_if(m_expected.begin(), m_expected.end(), [&](const Expected& e) {
    return !e.isAnswer && e.textSize == text.size() && e.textHash == hash;
  });
  if (echo != m_expected.end()) {
    m_expected.erase(echo);
    return false;
  }
  auto answer = std::find_if(m_expected.begin(), m_expected.end(), [](const Expected& e) { return e.isAnswer; });
  if (answer == m_expected.end()) {
    // Nothing asked for: another console's doing.
    return false;
  }
  const bool reportsRestart = answer->reportsRestart;
  // Configurations sent before this request would have been echoed by now.
  m_expected.erase(m_expected.begin(), answer + 1);
  return reportsRestart;
}
