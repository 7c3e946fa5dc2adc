#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// A fresh system root for one test: a temporary directory that
// ZENTAVRIX_ROOT points at while the test runs, removed afterwards.
// Every test case runs in its own process, so setting the variable is safe.
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
  std::string m_previous;  // ZENTAVRIX_ROOT before this root was set
  bool m_hadPrevious = false;
};

// Fixture base for tests that touch anything machine-wide.
class SystemRootTest : public ::testing::Test {
 protected:
  TempRoot m_root;
};

// Path of a program built into the build tree's bin/ folder.
std::filesystem::path BuiltProgram(const std::string& name);

}  // namespace testsupport
