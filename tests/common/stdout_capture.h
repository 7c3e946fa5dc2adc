#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The whole content of a file; empty when it cannot be read.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Redirects the process's standard output into a file for the lifetime of
// the object, so tests see exactly what the trace writes to it.
class StdoutCapture {
 public:
  explicit StdoutCapture(const std::filesystem::path& file) : m_file(file) {
    std::fflush(stdout);
    m_saved = dup(STDOUT_FILENO);
    std::FILE* target = std::fopen(file.c_str(), "w");
    dup2(fileno(target), STDOUT_FILENO);
    std::fclose(target);
  }
  ~StdoutCapture() { Stop(); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Restores standard output and returns everything written meanwhile.
  std::string Stop() {
    if (m_saved >= 0) {
      std::fflush(stdout);
      dup2(m_saved, STDOUT_FILENO);
      close(m_saved);
      m_saved = -1;
    }
    return ReadWholeFile(m_file);
  }

 private:
  std::filesystem::path m_file;
  int m_saved = -1;
};
