#pragma once

#include <mutex>
#include <string>

#include "common/trace_log.h"

namespace testsupport {

// Collects every trace line of this process, with every level switched on,
// while it lives. The trace hook is one per process: one capture at a time.
// Header only, so test programs that do not link the trace log can use the
// rest of the test support.
class TraceCapture {
 public:
  TraceCapture() {
    {
      std::lock_guard lock(Mutex());
      Text().clear();
    }
    SetDebugOutputHook(&Append);
    for (int level = 0; level < kTraceLevelCount; ++level) SetTraceLevel(level, true);
  }
  ~TraceCapture() { SetDebugOutputHook(nullptr); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // Everything traced so far.
  std::string Trace() const {
    std::lock_guard lock(Mutex());
    return Text();
  }
  bool Contains(const std::string& part) const { return Trace().find(part) != std::string::npos; }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::string& Text() {
    static std::string text;
    return text;
  }
  static void Append(const std::string& text) {
    std::lock_guard lock(Mutex());
    Text() += text;
  }
};

}  // namespace testsupport
