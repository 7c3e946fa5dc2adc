// Entry point of every test program. Points the tests (and the programs
// they start) at the build tree unless the caller already chose otherwise,
// so a test binary behaves the same under ctest and when run by hand.
#include <cstdlib>
#include <iostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/sanitizer_reports.h"

int main(int argc, char** argv) {
  testsupport::ChildSanitizerReports childReports;
  setenv("ZENTAVRIX_BUILD_BIN_DIR", ZENTAVRIX_TEST_BUILD_BIN_DIR, 0);
  setenv("ZENTAVRIX_MODULE_PATH", ZENTAVRIX_TEST_MODULE_DIR, 0);
  setenv("ZENTAVRIX_TESTDATA", ZENTAVRIX_TEST_DATA_DIR, 0);
  ::testing::InitGoogleMock(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (childReports.Print(std::cerr)) return EXIT_FAILURE;
  return status;
}
