/*
 * Keeps a line's link failure and last dial failure under one mutex, so each setter and Text see a
 * consistent pair; Text prefers the dial's reason.
 */
#include "provider/line_failure_record.h"

void LineFailureRecord::SetLink(const LineFailure& failure) {
  std::lock_guard lock(m_mutex);
  m_link = failure;
}

void LineFailureRecord::ClearWrongPin() {
  std::lock_guard lock(m_mutex);
  if (m_link.code == LineFailureCode::kWrongPin) m_link = {};
}

void LineFailureRecord::StartDial() {
  std::lock_guard lock(m_mutex);
  m_dial = {};
}

void LineFailureRecord::SetDial(const LineFailure& failure) {
  std::lock_guard lock(m_mutex);
  // Example: the link holds kWrongPin and the dial ends with kNoDialAnswer, so the dial stores
  // kWrongPin and Text gives the PIN advice. A kNotConnected dial with a kNone link stays
  // kNotConnected.
  const bool linkExplains =
      (failure.code == LineFailureCode::kNotConnected && m_link.code != LineFailureCode::kNone) ||
      (failure.code == LineFailureCode::kNoDialAnswer && m_link.code == LineFailureCode::kWrongPin);
  m_dial = linkExplains ? m_link : failure;
}

std::string LineFailureRecord::Text() const {
  std::lock_guard lock(m_mutex);
  return DescribeLineFailure(m_dial.code != LineFailureCode::kNone ? m_dial : m_link);
}
