#pragma once

#include <mutex>
#include <string>

#include "provider/line_failure.h"

// What one line remembers of its failures: why its link is down or useless,
// and why its last dial failed. Each is overwritten by the next outcome of
// its kind and cleared by a success. Any thread may call any member.
class LineFailureRecord {
 public:
  // The link's latest outcome: a failure, or kNone once it works.
  void SetLink(const LineFailure& failure);
  // The link works again after a kWrongPin: forgets that, keeps the others.
  void ClearWrongPin();
  // A dial request starts (forgets the last dial's failure).
  void StartDial();
  // The dial failed for `failure`. A dial that failed only because the link
  // is down or the phone stayed silent takes the link's reason when one is
  // known: that is what the user can act on.
  void SetDial(const LineFailure& failure);

  // The reason to tell the user: the last dial's failure, else the link's;
  // empty when nothing failed.
  std::string Text() const;

 private:
  mutable std::mutex m_mutex;
  LineFailure m_link;
  LineFailure m_dial;
};
