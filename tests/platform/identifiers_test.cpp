/*
 * Checks two identifier helpers. Generated GUID text must be lower-case hexadecimal in the
 * 8-4-4-4-12 grouping, with no braces, and must not repeat over 100 calls. Errno values must map
 * to the expected Windows error numbers, and an error with no file-system counterpart falls back
 * to the general failure code.
 */
#include <cerrno>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/errno_mapping.h"
#include "platform/guid.h"
#include "platform/win_errors.h"

namespace {

TEST(IdentifiersTest, GuidTextIsLowerCaseWithoutBracesAndFresh) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string text = platform::NewGuidText();
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    seen.insert(text);
  }
  // The set drops duplicates, so a size of 100 means every one of the 100 texts was distinct.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(IdentifiersTest, ErrnoMapsToWindowsNumbers) {
  struct Case {
    int error;
    uint32_t windows;
  };
  const Case cases[] = {
      {0, platform::kErrorSuccess},
      {ENOENT, platform::kErrorFileNotFound},
      {EACCES, platform::kErrorAccessDenied},
      {EPERM, platform::kErrorAccessDenied},
      {ETIMEDOUT, platform::kErrorTimeout},
      {EEXIST, platform::kErrorAlreadyExists},
      {EINVAL, platform::kErrorInvalidParameter},
      {ENOMEM, platform::kErrorNotEnoughMemory},
      {ECONNRESET, platform::kErrorGenFailure},  // no file-system counterpart
  };
  // Streaming item.error names the failing errno in the test output.
  for (const Case& item : cases) EXPECT_EQ(platform::WinErrorFromErrno(item.error), item.windows) << item.error;
}

}  // namespace
