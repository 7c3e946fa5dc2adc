// Entry point of every test program. Points the tests (and the programs
// they start) at the build tree unless the caller already chose otherwise,
// so a test binary behaves the same under ctest and when run by hand.
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  setenv("ZENTAVRIX_BUILD_BIN_DIR", ZENTAVRIX_TEST_BUILD_BIN_DIR, 0);
  setenv("ZENTAVRIX_MODULE_PATH", ZENTAVRIX_TEST_MODULE_DIR, 0);
  setenv("ZENTAVRIX_TESTDATA", ZENTAVRIX_TEST_DATA_DIR, 0);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
