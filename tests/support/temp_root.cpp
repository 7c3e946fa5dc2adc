/*
 * Creates a unique temporary folder and points ZENTAVRIX_ROOT at it. On destruction it restores
 * the previous value or unsets the variable, then deletes the folder.
 */
#include "support/temp_root.h"

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

TempRoot::TempRoot() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zentavrix-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in `pattern` in place, which is why the buffer is passed mutable.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
  if (const char* previous = std::getenv("ZENTAVRIX_ROOT")) {
    m_previous = previous;
    m_hadPrevious = true;
  }
  setenv("ZENTAVRIX_ROOT", m_path.c_str(), 1);
}

TempRoot::~TempRoot() {
  if (m_hadPrevious) {
    setenv("ZENTAVRIX_ROOT", m_previous.c_str(), 1);
  } else {
    unsetenv("ZENTAVRIX_ROOT");
  }
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path BuiltProgram(const std::string& name) {
  const char* dir = std::getenv("ZENTAVRIX_BUILD_BIN_DIR");
  // Without the variable, the relative "bin" resolves against the working directory.
  return std::filesystem::path(dir ? dir : "bin") / name;
}

}  // namespace testsupport
