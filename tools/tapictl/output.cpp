/*
 * Sends every line of tapictl through one process-wide mutex, so lines from the event thread and
 * the command thread never interleave. Each line is flushed at once; FailureLine also traces the
 * raw result code.
 */
#include "output.h"

#include <cstdio>
#include <mutex>

#include "common/trace_log.h"
#include "telephony/error_text.h"
#include "telephony/tapi_names.h"

namespace tapictl {
namespace {

// As a function-local static, the mutex exists at the first print, whatever the order of static
// initialisation.
std::mutex& OutputMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(OutputMutex());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void PrintError(const std::string& line) {
  std::lock_guard<std::mutex> lock(OutputMutex());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::string FailureLine(const std::string& what, LONG result) {
  TraceStream(ERROR) << "tapictl " << what << ": " << telephony::ErrorName(result) << " ("
                     << telephony::Hex(static_cast<DWORD>(result)) << ")" << std::endl;
  return "error " + what + ": " + telephony::ErrorText(result);
}

}  // namespace tapictl
