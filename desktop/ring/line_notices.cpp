/*
 * Keeps, per line, its name, its last reported problem and the identifier of its shown notice. A
 * change of problem becomes one step: show the notice, replacing the earlier one, or withdraw it
 * when the problem clears. Identifiers come back through Shown and are dropped through Closed.
 */
#include "desktop/ring/line_notices.h"

namespace desktopring {

NotificationStep LineNotices::Showing(const Notice& notice) {
  NotificationStep step;
  step.notification.summary = notice.lineName + " cannot be used";
  step.notification.body = notice.problem;
  step.notification.replaces = notice.notification;
  return step;
}

std::optional<LineStep> LineNotices::Problem(unsigned line, const std::string& lineName,
                                             const std::string& problem) {
  // The first report creates the record, so an empty problem for a new line equals the default and
  // yields nothing.
  Notice& notice = m_lines[line];
  notice.lineName = lineName;
  // An unchanged problem yields nothing, even after Closed dropped its notice, so a dismissed
  // problem is not shown again.
  if (notice.problem == problem) return std::nullopt;
  notice.problem = problem;
  if (!problem.empty()) return LineStep{line, Showing(notice)};
  const uint32_t shown = notice.notification;
  notice.notification = 0;
  // The problem cleared but nothing is on screen: nothing to withdraw.
  if (shown == 0) return std::nullopt;
  return LineStep{line, {NotificationStep::Kind::kWithdraw, 0, {}, shown}};
}

void LineNotices::Shown(unsigned line, uint32_t notification) {
  auto found = m_lines.find(line);
  if (found != m_lines.end()) found->second.notification = notification;
}

void LineNotices::Closed(uint32_t notification) {
  for (auto& [line, notice] : m_lines) {
    if (notice.notification == notification) notice.notification = 0;
  }
}

std::vector<LineStep> LineNotices::ServerRestarted() {
  std::vector<LineStep> steps;
  for (auto& [line, notice] : m_lines) {
    // Reset before Showing, so the new notice has `replaces` 0 for the new server.
    notice.notification = 0;
    if (!notice.problem.empty()) steps.push_back({line, Showing(notice)});
  }
  return steps;
}

std::vector<LineStep> LineNotices::LinesLost() {
  std::vector<LineStep> steps;
  for (const auto& [line, notice] : m_lines) {
    if (notice.notification != 0) steps.push_back({line, {NotificationStep::Kind::kWithdraw, 0, {}, notice.notification}});
  }
  m_lines.clear();
  return steps;
}

}  // namespace desktopring
