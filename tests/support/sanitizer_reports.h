#pragma once

#include <filesystem>
#include <ostream>

namespace testsupport {

// True under the address and undefined-behaviour sanitizers: their runtime
// opens a pipe for each check of a dynamic type (a new thread's, for one),
// so a process starved of descriptors reports false errors there. Tests
// that starve a process skip themselves then; the ordinary build runs them.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerNeedsDescriptors = true;
#else
inline constexpr bool kSanitizerNeedsDescriptors = false;
#endif

// Makes sanitizer reports of the programs a test starts fail that test.
// A program started by a test often has its standard error discarded or is
// killed at the end, so neither its messages nor its exit status reach the
// test. In a sanitizer build this points the sanitizers of every process
// started from here on (through ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS and
// TSAN_OPTIONS, which they inherit) at report files in a private folder;
// this process keeps reporting on its own standard error. Elsewhere it does
// nothing. Create one at the start of main, before any thread or child.
class ChildSanitizerReports {
 public:
  ChildSanitizerReports();
  ~ChildSanitizerReports();
  ChildSanitizerReports(const ChildSanitizerReports&) = delete;
  ChildSanitizerReports& operator=(const ChildSanitizerReports&) = delete;

  // Copies every report written so far to `out`; true when there was one.
  bool Print(std::ostream& out) const;

 private:
  std::filesystem::path m_folder;  // empty when not a sanitizer build
};

}  // namespace testsupport
