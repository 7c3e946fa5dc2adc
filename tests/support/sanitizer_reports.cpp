/*
 * In a sanitizer build, creates a private temporary folder and appends a log_path into it to each
 * sanitizer's option variable, so child processes write their reports there. Print copies each
 * file it finds to a stream, and the destructor deletes the folder.
 */
#include "support/sanitizer_reports.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testsupport {
namespace {

// Adds `option` to the option list in variable `name`; a later option of
// the same name wins over an earlier one.
void AppendOption(const char* name, const std::string& option) {
  const char* current = std::getenv(name);
  // Options are colon-separated, so "detect_leaks=0" becomes "detect_leaks=0:log_path=...". An
  // unset or empty variable gets just the option.
  std::string value = current && *current ? std::string(current) + ":" + option : option;
  setenv(name, value.c_str(), 1);
}

}  // namespace

ChildSanitizerReports::ChildSanitizerReports() {
  // An empty ZENTAVRIX_TEST_SANITIZE skips all setup and leaves m_folder empty, which Print and
  // the destructor both check.
  if (std::string(ZENTAVRIX_TEST_SANITIZE).empty()) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "zentavrix-sanitizer-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_folder = pattern;
  const std::string logPath = "log_path=" + (m_folder / "report").string();
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    AppendOption(name, logPath);
  }
}

ChildSanitizerReports::~ChildSanitizerReports() {
  if (m_folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

bool ChildSanitizerReports::Print(std::ostream& out) const {
  if (m_folder.empty()) return false;
  bool found = false;
  std::error_code error;
  // With an error code, the iterator yields nothing instead of throwing when the folder cannot be
  // read.
  for (const auto& entry : std::filesystem::directory_iterator(m_folder, error)) {
    std::ifstream file(entry.path());
    std::ostringstream text;
    text << file.rdbuf();
    out << "Sanitizer report of a program this test started (" << entry.path().filename().string()
        << "):\n"
        << text.str() << "\n";
    found = true;
  }
  return found;
}

}  // namespace testsupport
