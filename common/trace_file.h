#pragma once

#include <limits.h>

#include <mutex>
#include <string>

#include "common/fixed_text.h"

// The trace file of one process, written so that no one else can read it or
// redirect it: it is opened without following a symbolic link, created with
// mode 0600, and refused unless it is a plain file of this user with a
// single name. The descriptor is kept open between lines (no open per line);
// when the file has been deleted meanwhile, the next line creates it anew,
// so it can still be deleted, copied or inspected while the program runs.
// Safe from any thread; a file that cannot be used is skipped silently.
//
// It holds nothing on the heap and has no destructor, so it can live in
// static storage for as long as its code is loaded and be used from atexit
// code; whoever keeps it calls Close() when done with it.
class CTraceFile {
 public:
  constexpr CTraceFile() = default;
  CTraceFile(const CTraceFile&) = delete;
  CTraceFile& operator=(const CTraceFile&) = delete;

  // Appends `line` to the file at `path` (a change of path closes the
  // previous file). False when the file was refused or could not be written,
  // or when `path` is longer than a path can be.
  bool Append(const std::string& path, const std::string& line);

  // Closes the file; the next Append opens it again.
  void Close();

 private:
  void CloseLocked();
  bool OpenLocked(const std::string& path);

  std::mutex m_mutex;
  int m_fd = -1;
  FixedText<PATH_MAX> m_path;  // what m_fd was opened as
};
