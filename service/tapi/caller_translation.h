#pragma once

#include <optional>
#include <string>

#include "common/xml/members.h"

// The caller number of one call, translated once. The line's rules can
// depend on the call's state (access codes removed while connecting or
// once connected), so translating on every event would show the same
// caller differently as the call goes on. The first translation of a
// caller number is kept for the call; only a different number from the
// telephony runtime is translated anew.
class CCallerTranslation {
 public:
  // `callerId` holds the translation of `raw` just made; it is replaced by
  // the one kept for this call when `raw` is the number translated before.
  void Apply(const std::string& raw, xmls::xString& callerId) {
    if (m_raw == raw) {
      callerId.set(m_translated);
      return;
    }
    m_raw = raw;
    m_translated = callerId.get();
  }

 private:
  std::optional<std::string> m_raw;  // as the runtime gave it; none before the first
  std::string m_translated;
};
